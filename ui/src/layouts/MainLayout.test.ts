import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import { createMemoryHistory } from 'vue-router';
import App from 'src/App.vue';
import CTooltip from 'src/components/CTooltip.vue';
import { createAppRouter } from 'src/router';
import { useAppStore } from 'src/stores/app';
import { freshPinia, installFakeHost, makeDevice, quasarPlugin, type FakeHost } from '../../test/unit/helpers';

async function mountLayout() {
  const pinia = freshPinia();
  const store = useAppStore(pinia);
  const initialize = vi.spyOn(store, 'initialize').mockResolvedValue();
  const router = createAppRouter(createMemoryHistory());
  await router.push('/control');
  // the layout is the component of the route "/", so it is shown through the root's router view
  const wrapper = mount(App, { global: { plugins: [quasarPlugin, pinia, router] }, attachTo: document.body });
  await flushPromises();
  await vi.dynamicImportSettled();
  await flushPromises();
  return { wrapper, store, initialize, router };
}

describe('MainLayout', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = installFakeHost().answer('shell:window|set_min_size', () => null);
  });
  afterEach(() => {
    fake.uninstall();
    document.body.innerHTML = '';
  });

  it('logs "App Started" and then runs the store start-up', async () => {
    const { wrapper, initialize } = await mountLayout();
    expect(fake.invoke).toHaveBeenCalledWith(
      'plugin:log|log',
      expect.objectContaining({ level: 3, message: 'App Started' }),
    );
    expect(initialize).toHaveBeenCalledTimes(1);
    wrapper.unmount();
  });

  it('shows the version in the footer, and the mark alone before it is known', async () => {
    const { wrapper, store } = await mountLayout();
    expect(wrapper.find('.main-footer').text()).toBe('');
    expect(wrapper.find('.main-footer .q-icon').exists()).toBe(true);
    store.appVersion = '2026.24.0+27278842238';
    await nextTick();
    expect(wrapper.find('.main-footer').text()).toBe('2026.24.0+27278842238');
    wrapper.unmount();
  });

  it('has no indicator without a conflict', async () => {
    const { wrapper } = await mountLayout();
    expect(wrapper.find('.conflict-indicator').exists()).toBe(false);
    expect(wrapper.findComponent(CTooltip).exists()).toBe(false);
    wrapper.unmount();
  });

  it('counts conflicts across every vendor, and follows the tooltip with its colour', async () => {
    const { wrapper, store } = await mountLayout();
    store.devices = [
      makeDevice({ vendor_id: 23, ip: '198.51.100.1', hasIPConflict: true }),
      makeDevice({ vendor_id: 23, ip: '198.51.100.1', hasIPConflict: true }),
      makeDevice({ vendor_id: 1, ip: '198.51.100.2' }),
    ];
    await flushPromises();
    const tooltip = wrapper.findComponent(CTooltip);
    expect(tooltip.props()).toMatchObject({
      color: 'negative',
      label: 'ip conflict',
      header: 'there are 2 devices with the same ip address',
      message: 'Disconnect and change the IP address on one of the devices marked with',
    });
    // the tooltip opens by itself, so the indicator starts red with a dark icon
    const indicator = () => wrapper.find('.conflict-indicator');
    await vi.waitFor(() => expect(indicator().classes()).toContain('bg-negative'));
    expect(indicator().find('.q-icon').classes()).toContain('fill-invert');

    tooltip.vm.$emit('before-hide', true);
    await nextTick();
    expect(indicator().classes()).toContain('bg-accent');
    expect(indicator().find('.q-icon').classes()).toContain('fill-negative');

    store.devices.push(makeDevice({ ip: '198.51.100.2', hasIPConflict: true }));
    await nextTick();
    expect(tooltip.props('header')).toBe('there are 3 devices with the same ip address');

    store.devices = store.devices.map((d) => ({ ...d, hasIPConflict: false }));
    await nextTick();
    expect(indicator().exists()).toBe(false);
    wrapper.unmount();
  });

  it('closes the open conflict tooltip when the tab changes', async () => {
    const { wrapper, store, router } = await mountLayout();
    store.devices = [makeDevice({ hasIPConflict: true }), makeDevice({ hasIPConflict: true })];
    const indicator = () => wrapper.find('.conflict-indicator');
    await vi.waitFor(() => expect(indicator().classes()).toContain('bg-negative'));
    await router.push('/update');
    await vi.waitFor(() => expect(indicator().classes()).toContain('bg-accent'));
    wrapper.unmount();
  });

  it('disables both tabs while a listed device is updating', async () => {
    const { wrapper, store, router } = await mountLayout();
    store.devices = [makeDevice({ update: { updating: true, complete: false, result: '' } })];
    await nextTick();
    const tabs = wrapper.findAll('.q-tab');
    expect(tabs.map((tab) => tab.text())).toEqual(['control', 'update']);
    expect(tabs.every((tab) => tab.classes().includes('disabled'))).toBe(true);
    await tabs[1].trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.path).toBe('/control');

    store.devices[0].update = { updating: false, complete: true, result: '' };
    await nextTick();
    expect(wrapper.findAll('.q-tab').some((tab) => tab.classes().includes('disabled'))).toBe(false);
    wrapper.unmount();
  });

  it('does not disable the tabs for an update of another vendor', async () => {
    const { wrapper, store } = await mountLayout();
    store.devices = [makeDevice({ vendor_id: 23, update: { updating: true, complete: false, result: '' } })];
    await nextTick();
    expect(wrapper.findAll('.q-tab').some((tab) => tab.classes().includes('disabled'))).toBe(false);
    wrapper.unmount();
  });
});
