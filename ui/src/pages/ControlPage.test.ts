import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { QLayout, QPageContainer } from 'quasar';
import { defineComponent, h, nextTick } from 'vue';
import ControlPage from 'src/pages/ControlPage.vue';
import { useAppStore } from 'src/stores/app';
import { freshPinia, makeDevice, quasarPlugin } from '../../test/unit/helpers';
import type { Device } from 'src/registry/types';

// A page needs the kit's layout around it.
const InLayout = defineComponent({
  setup: () => () => h(QLayout, null, () => h(QPageContainer, null, () => h(ControlPage))),
});

function mountPage(devices: Device[]) {
  const pinia = freshPinia();
  const store = useAppStore(pinia);
  store.devices = devices;
  const wrapper = mount(InLayout, { global: { plugins: [quasarPlugin, pinia] } });
  return { wrapper, store };
}

const names = (wrapper: ReturnType<typeof mountPage>['wrapper'], scope: string) =>
  wrapper.findAll(`${scope} .device-item .bold`).map((el) => el.text());

describe('ControlPage', () => {
  it('with no device shows both empty groups, disabled, and the prompt', () => {
    const { wrapper } = mountPage([]);
    const text = wrapper.text();
    expect(text).toContain('amps (0)');
    expect(text).toContain('devices (0)');
    expect(text).toContain('no amps found');
    expect(text).toContain('no devices found');
    expect(text).toContain('Please select an amplifier to start configuration');
    expect(wrapper.findAll('.control-page__group .q-item.disabled')).toHaveLength(2);
    expect(wrapper.findAll('.control-page__group .q-expansion-item__toggle-icon')).toHaveLength(0);
    expect(wrapper.find('iframe').attributes('src')).toBeUndefined();
  });

  it('groups by model_id and lists only the build vendor', () => {
    const { wrapper } = mountPage([
      makeDevice({ name: 'absent', model_id: -1 }),
      makeDevice({ name: 'amp', model_id: 12 }),
      makeDevice({ name: 'hub', model_id: 10000 }),
      makeDevice({ name: 'panel', model_id: 10002 }),
      makeDevice({ name: 'unknown', model_id: NaN }),
      makeDevice({ name: 'foreign', model_id: 12, vendor_id: 23 }),
    ]);
    expect(names(wrapper, '.group-amps')).toEqual(['absent', 'amp']);
    expect(names(wrapper, '.group-others')).toEqual(['hub', 'panel']);
    expect(wrapper.text()).toContain('amps (2)');
    expect(wrapper.text()).toContain('devices (2)');
    expect(wrapper.text()).not.toContain('unknown');
    expect(wrapper.text()).not.toContain('foreign');
  });

  it('shows the matches alone while the search finds some, and the groups when it finds none', async () => {
    const { wrapper } = mountPage([
      makeDevice({ name: 'Stage Left', ip: '198.51.100.7', model_id: 10001, firmwareVersion: '1.4.0' }),
      makeDevice({ name: 'Booth', ip: '198.51.100.8', model_id: 12, firmwareVersion: '2.1.0' }),
      makeDevice({ name: 'Lobby', ip: '198.51.100.9', model_id: 12, firmwareVersion: '2.1.3' }),
      makeDevice({ name: 'odd', model_id: NaN, firmwareVersion: '2.1.9' }),
    ]);
    const input = wrapper.find('input');
    const groups = wrapper.find('.control-page__groups').element as HTMLElement;

    await input.setValue('2.1');
    expect(names(wrapper, '.control-page__results')).toEqual(['Booth', 'Lobby']);
    expect(groups.style.display).toBe('none');

    await input.setValue(' ');
    // amplifiers first, then the others
    expect(names(wrapper, '.control-page__results')).toEqual(['Stage Left']);

    await input.setValue('STAGE');
    expect(names(wrapper, '.control-page__results')).toEqual(['Stage Left']);

    await input.setValue('nothing like it');
    expect(wrapper.find('.control-page__results').exists()).toBe(false);
    expect(groups.style.display).toBe('');
    expect(wrapper.text()).toContain('refresh');
  });

  it('the search icon empties the text', async () => {
    const { wrapper } = mountPage([makeDevice({ name: 'Booth' })]);
    await wrapper.find('input').setValue('boo');
    await wrapper.find('.q-field__append .q-icon').trigger('click');
    expect((wrapper.find('input').element as HTMLInputElement).value).toBe('');
  });

  it('disables refresh while any listed device is updating', async () => {
    const device = makeDevice({ name: 'Booth' });
    const { wrapper, store } = mountPage([device]);
    const refresh = () => wrapper.find('.control-page__groups .q-btn');
    expect(refresh().classes()).not.toContain('disabled');
    store.devices[0].update = { updating: true, complete: false, result: '' };
    await nextTick();
    expect(refresh().classes()).toContain('disabled');
    store.devices[0].update = { updating: false, complete: true, result: 'done' };
    await nextTick();
    expect(refresh().classes()).not.toContain('disabled');
  });

  it('binds the frame to the store link', async () => {
    const { wrapper, store } = mountPage([makeDevice({ ip: '192.0.2.9', model_id: 12 })]);
    await wrapper.find('.group-amps .device-item').trigger('click');
    expect(store.link).toBe('http://192.0.2.9:80/');
    expect(wrapper.find('iframe').attributes('src')).toBe('http://192.0.2.9:80/');
    expect(wrapper.find('iframe').attributes('title')).toBe('');
    expect(wrapper.text()).not.toContain('Please select an amplifier');
  });
});
