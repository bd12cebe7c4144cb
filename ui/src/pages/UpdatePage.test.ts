import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { Quasar, QLayout, QPageContainer } from 'quasar';
import UpdatePage from 'src/pages/UpdatePage.vue';
import { useAppStore } from 'src/stores/app';
import { deviceFromEntry } from 'src/registry/device';
import type { Device } from 'src/registry/types';
import { installFakeHost } from '../../test/unit/fakeHost';

let pinia: Pinia;
let store: ReturnType<typeof useAppStore>;

function device(n: number, over: Partial<Device> = {}): Device {
  const d = deviceFromEntry({
    name: `Amp ${n}._mrwconnect._tcp.local.`,
    host: `amp${n}.local.`,
    port: 80,
    addresses: [`192.0.2.${n}`],
    properties: {
      vendor_id: '1',
      software_id: '1',
      model_id: '5',
      model: 'ARc8',
      serial: `S${n}`,
      firmware_version: '1.0.0',
    },
  });
  Object.assign(d, over);
  store.devices.push(d);
  return store.devices[store.devices.length - 1];
}

function render() {
  const Harness = defineComponent({
    render: () => h(QLayout, { view: 'hHh lpR fFf' }, () => h(QPageContainer, () => h(UpdatePage))),
  });
  return mount(Harness, { global: { plugins: [Quasar, pinia] }, attachTo: document.body });
}

const rows = (w: ReturnType<typeof render>) => w.findAll('tbody tr');
const updateAllButton = (w: ReturnType<typeof render>) => w.findAll('button').find((b) => b.text() === 'Update All')!;

beforeEach(() => {
  installFakeHost();
  pinia = createPinia();
  setActivePinia(pinia);
  store = useAppStore();
  document.body.innerHTML = '';
});

describe('UpdatePage', () => {
  it('without vendor devices shows only the empty text, and the banner for other vendors in conflict', async () => {
    device(1, { vendor_id: 7, hasIPConflict: true });
    device(2, { vendor_id: 7, hasIPConflict: true });
    const w = render();
    await flushPromises();
    expect(w.text()).toContain('No amps/devices found');
    expect(w.find('table').exists()).toBe(false);
    expect(w.text()).not.toContain('refresh');
    expect(updateAllButton(w).attributes('disabled')).toBeDefined();
    const banner = w.find('.c-banner');
    expect(banner.isVisible()).toBe(true);
    expect(banner.text()).toContain('there are 2 devices with the same ip address');
    expect(banner.text()).toContain('ip conflict');
  });

  it('hides the banner while no device is in conflict', async () => {
    device(1);
    const w = render();
    await flushPromises();
    expect(w.find('.c-banner').isVisible()).toBe(false);
  });

  it('shows an outdated device with the arrow, the dimmed offer and the update button', async () => {
    device(1, { hasNewFirmware: true, updateFirmwareVersion: '1.3.0' });
    device(2, { firmwareVersion: '1.3.0' });
    const w = render();
    await flushPromises();
    const [outdated, current] = rows(w);
    expect(outdated.text()).toContain('1.0.0');
    expect(outdated.find('.negative').exists()).toBe(true);
    expect(outdated.find('.opacity-03').text()).toBe('1.3.0');
    expect(outdated.find('.update-button').text()).toBe('update');
    expect(current.find('.positive').exists()).toBe(true);
    expect(current.find('.update-button').exists()).toBe(false);
    expect(updateAllButton(w).attributes('disabled')).toBeUndefined();
  });

  it('shows 0% and an empty fill until the first progress report, then the progress', async () => {
    const d = device(1, { hasNewFirmware: true, updateFirmwareVersion: '1.3.0' });
    const w = render();
    await flushPromises();
    const click = vi.spyOn(store, 'updateFirmware').mockImplementation(async (dev) => {
      dev.update = { updating: true, complete: false, result: '', progress: undefined, success: undefined };
    });
    await w.find('.update-button').trigger('click');
    await flushPromises();
    expect(click).toHaveBeenCalledOnce();
    const button = w.find('.update-button');
    expect(button.find('.update-button__text--outside').text()).toBe('0%');
    expect(button.find('.update-button__fill').attributes('style')).toContain('* 0)');
    // the firmware cell shows only the dimmed offered version while the update runs
    const firmwareCell = rows(w)[0].findAll('td')[4];
    expect(firmwareCell.text()).toBe('1.3.0');
    expect(
      w
        .findAll('button')
        .find((b) => b.text().startsWith('refresh'))!
        .attributes('disabled'),
    ).toBeDefined();
    d.update!.progress = 42;
    await nextTick();
    expect(w.find('.update-button__text--inside').text()).toBe('42%');
    expect(w.find('.update-button__fill').attributes('style')).toContain('* 0.42)');
  });

  it('after a failure shows the warning with its tooltip text and no button', async () => {
    device(1, {
      hasNewFirmware: true,
      updateFirmwareVersion: '1.3.0',
      update: { updating: false, complete: true, result: 'An error occured during device update', success: false },
    });
    const w = render();
    await flushPromises();
    const row = rows(w)[0];
    const icon = row.find('.update-page__failed');
    expect(icon.exists()).toBe(true);
    expect(row.find('.update-button').exists()).toBe(false);
    await icon.trigger('pointerenter');
    await new Promise((r) => setTimeout(r, 20));
    await flushPromises();
    expect(document.querySelector('.q-tooltip')?.textContent?.trim()).toBe('An error occured during device update');
    expect(updateAllButton(w).attributes('disabled')).toBeUndefined();
  });

  it('greys a conflicting row, without a button, and leaves it out of Update All', async () => {
    device(1, { hasNewFirmware: true, updateFirmwareVersion: '1.3.0', hasIPConflict: true });
    const w = render();
    await flushPromises();
    const row = rows(w)[0];
    expect(row.classes()).toContain('disabled');
    expect(row.find('.update-page__conflict').exists()).toBe(true);
    expect(row.find('.update-button').exists()).toBe(false);
    expect(updateAllButton(w).attributes('disabled')).toBeDefined();
  });

  it('filters by search text and keeps the table header when nothing matches', async () => {
    device(1);
    device(2, { name: 'Stage Left' });
    const w = render();
    await flushPromises();
    await w.find('input').setValue('stage');
    expect(rows(w).map((r) => r.findAll('td')[1].text())).toEqual(['Stage Left']);
    await w.find('input').setValue('nothing like it');
    expect(rows(w)).toHaveLength(0);
    expect(w.find('thead').exists()).toBe(true);
    expect(w.text()).toContain('refresh');
  });

  it('sorts by a header: up, down, then back to the store order', async () => {
    device(1, { name: 'beta' });
    device(2, { name: 'Alpha' });
    device(3, { name: 'gamma' });
    const w = render();
    await flushPromises();
    const names = () => rows(w).map((r) => r.findAll('td')[1].text());
    const header = w.findAll('th').find((th) => th.text().includes('Name'))!;
    await header.trigger('click');
    expect(names()).toEqual(['Alpha', 'beta', 'gamma']);
    await header.trigger('click');
    expect(names()).toEqual(['gamma', 'beta', 'Alpha']);
    await header.trigger('click');
    expect(names()).toEqual(['beta', 'Alpha', 'gamma']);
  });
});
