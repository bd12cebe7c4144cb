import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createMemoryHistory, createWebHashHistory } from 'vue-router';
import App from 'src/App.vue';
import { createAppRouter } from 'src/router';
import { useAppStore } from 'src/stores/app';
import { freshPinia, installFakeHost, quasarPlugin, type FakeHost } from '../../test/unit/helpers';

async function mountApp(history = createMemoryHistory(), start?: string) {
  const pinia = freshPinia();
  const store = useAppStore(pinia);
  const initialize = vi.spyOn(store, 'initialize').mockResolvedValue();
  const router = createAppRouter(history);
  if (start) await router.push(start);
  const wrapper = mount(App, { global: { plugins: [quasarPlugin, pinia, router] }, attachTo: document.body });
  await router.isReady();
  await flushPromises();
  await vi.dynamicImportSettled();
  await flushPromises();
  return { wrapper, router, initialize };
}

describe('routes', () => {
  let fake: FakeHost;
  beforeEach(() => {
    fake = installFakeHost()
      .answer('shell:app|version', () => '1.0.0')
      .answer('shell:window|set_min_size', () => null);
  });
  afterEach(() => {
    fake.uninstall();
    document.body.innerHTML = '';
  });

  it('starts on the control page inside the layout when the fragment is empty', async () => {
    window.history.replaceState(null, '', '/');
    const { wrapper, router } = await mountApp(createWebHashHistory('/'));
    expect(router.currentRoute.value.fullPath).toBe('/control');
    expect(window.location.hash).toBe('#/control');
    expect(wrapper.find('.q-header').exists()).toBe(true);
    expect(wrapper.find('.control-page').exists()).toBe(true);
    expect(wrapper.text()).toContain('Please select an amplifier to start configuration');
    wrapper.unmount();
  });

  it('shows ErrorNotFound alone for an unknown path, and Go Home leads back to the control page', async () => {
    const { wrapper, router, initialize } = await mountApp(createMemoryHistory(), '/no/such/page');
    expect(wrapper.text()).toContain('404');
    expect(wrapper.text()).toContain('Oops. Nothing here...');
    expect(wrapper.find('.q-header').exists()).toBe(false);
    expect(wrapper.find('.q-footer').exists()).toBe(false);
    expect(initialize).not.toHaveBeenCalled();

    const home = wrapper.findAll('a, button').find((el) => el.text() === 'Go Home');
    expect(home).toBeDefined();
    await home!.trigger('click');
    await flushPromises();
    await vi.dynamicImportSettled();
    await flushPromises();
    expect(router.currentRoute.value.fullPath).toBe('/control');
    expect(wrapper.find('.q-header').exists()).toBe(true);
    // the layout is mounted anew and so starts the store again
    expect(initialize).toHaveBeenCalledTimes(1);
    wrapper.unmount();
  });

  it('scrolls to the top-left after every navigation', async () => {
    const router = createAppRouter(createMemoryHistory());
    await router.push('/control');
    const from = router.currentRoute.value;
    await router.push('/update');
    const scroll = router.options.scrollBehavior!;
    expect(await scroll(router.currentRoute.value, from, { left: 10, top: 500 })).toEqual({ left: 0, top: 0 });
  });

  it('turns the theme dark at mount even when the log mirror cannot attach', async () => {
    fake.listen.mockRejectedValueOnce(new Error('no events'));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    document.body.classList.remove('body--dark');
    const { wrapper } = await mountApp(createMemoryHistory(), '/control');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(document.body.classList.contains('body--dark')).toBe(true);
    expect(fake.invoke).not.toHaveBeenCalledWith('shell:window|set_min_size', expect.anything());
    error.mockRestore();
    wrapper.unmount();
  });
});
