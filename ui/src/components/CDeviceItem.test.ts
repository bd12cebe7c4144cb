import { beforeEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import CDeviceItem from 'src/components/CDeviceItem.vue';
import { useAppStore } from 'src/stores/app';
import { freshPinia, makeDevice, quasarPlugin } from '../../test/unit/helpers';
import type { Device } from 'src/registry/types';

function mountItem(device: Device) {
  const pinia = freshPinia();
  const store = useAppStore(pinia);
  const wrapper = mount(CDeviceItem, { props: { ...device }, global: { plugins: [quasarPlugin, pinia] } });
  return { wrapper, store };
}

describe('CDeviceItem', () => {
  beforeEach(() => freshPinia());

  it('shows name, vendor, address, model and version', () => {
    const { wrapper } = mountItem(
      makeDevice({
        name: 'Stage Left',
        vendor: 'Ardenfell',
        ip: '192.0.2.1',
        model: 'ARc4.400',
        firmwareVersion: '2.1.0',
      }),
    );
    const text = wrapper.text();
    for (const part of ['Stage Left', 'Ardenfell', '192.0.2.1', 'ARc4.400', '2.1.0']) expect(text).toContain(part);
  });

  it('renders device texts as text, never as markup', () => {
    const { wrapper } = mountItem(makeDevice({ name: '<img src=x onerror=alert(1)>' }));
    expect(wrapper.find('img').exists()).toBe(false);
    expect(wrapper.text()).toContain('<img src=x onerror=alert(1)>');
  });

  it.each([
    ['192.0.2.7', 80, 'http://192.0.2.7:80/'],
    ['fe80::1%3', 8080, 'http://[fe80::1%3]:8080/'],
  ])('a click on an amplifier at %s:%s points the frame at %s', async (ip, port, url) => {
    const { wrapper, store } = mountItem(makeDevice({ ip, port, model_id: 12 }));
    await wrapper.trigger('click');
    expect(store.link).toBe(url);
    expect(wrapper.classes()).toContain('active');
  });

  it.each([
    [-1, true],
    [10000, true],
    [10002, false],
    [20000, false],
  ])('model_id %s clickable: %s', async (modelId, clickable) => {
    const { wrapper, store } = mountItem(makeDevice({ model_id: modelId }));
    expect((wrapper.element as HTMLElement).style.pointerEvents).toBe(clickable ? 'auto' : 'none');
    expect(wrapper.classes().includes('device-item--clickable')).toBe(clickable);
    await wrapper.trigger('click');
    expect(store.link).toBe(clickable ? 'http://192.0.2.10:80/' : null);
  });

  it('a click on the selected item changes nothing', async () => {
    const { wrapper, store } = mountItem(makeDevice({ ip: '192.0.2.7' }));
    await wrapper.trigger('click');
    const changes: unknown[] = [];
    store.$subscribe((mutation) => changes.push(mutation));
    await wrapper.trigger('click');
    expect(changes).toEqual([]);
    expect(wrapper.classes()).not.toContain('device-item--clickable');
  });

  it('a conflicting device is dimmed, carries the strip and takes no pointer events', () => {
    const { wrapper } = mountItem(makeDevice({ hasIPConflict: true }));
    expect((wrapper.element as HTMLElement).style.pointerEvents).toBe('none');
    expect(wrapper.find('.device-item__conflict').exists()).toBe(true);
    expect(wrapper.find('.device-item__picture--conflict').exists()).toBe(true);
  });

  it.each([
    [12, 'viewBox="0 0 53 11"', '40px'],
    [10002, '#303030', '30px'],
    [10001, '#D8E1E1', '28px'],
  ])('model_id %s shows its picture', (modelId, mark, width) => {
    const { wrapper } = mountItem(makeDevice({ model_id: modelId }));
    const svg = wrapper.find('.device-item__picture svg');
    expect(svg.html()).toContain(mark);
    expect((svg.element as SVGElement).style.width).toBe(width);
  });

  it('shows no picture for other models', () => {
    const { wrapper } = mountItem(makeDevice({ model_id: 20000 }));
    expect(wrapper.find('.device-item__picture svg').exists()).toBe(false);
  });

  it.each([
    [true, 'negative'],
    [false, 'positive'],
  ])('firmware status with hasNewFirmware %s is %s', (hasNew, cls) => {
    const { wrapper } = mountItem(makeDevice({ hasNewFirmware: hasNew }));
    expect(wrapper.find(`.device-item__details .q-icon.${cls}`).exists()).toBe(true);
  });
});
