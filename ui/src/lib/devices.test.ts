import { describe, expect, it } from 'vitest';
import {
  deviceUrl,
  isAmpGroupModel,
  isAmplifierModel,
  isClickable,
  isDarkPanelModel,
  isLightPanelModel,
  isOtherGroupModel,
  matchesSearch,
  pictureForModel,
} from 'src/lib/devices';
import { makeDevice } from '../../test/unit/devices';

describe('model tests', () => {
  it.each([
    [10000, 'amplifier'],
    [-1, 'amplifier'],
    [12, 'amplifier'],
    [10001, 'lightPanel'],
    [10003, 'lightPanel'],
    [10007, 'lightPanel'],
    [10002, 'darkPanel'],
    [10008, 'darkPanel'],
    [10009, null],
    [10010, null],
    [20000, null],
    [NaN, null],
  ])('model_id %s shows picture %s', (modelId, picture) => {
    expect(pictureForModel(modelId)).toBe(picture);
  });

  it('keeps the three tests apart', () => {
    expect([isAmplifierModel(10001), isDarkPanelModel(10001), isLightPanelModel(10001)]).toEqual([false, false, true]);
    expect([isAmplifierModel(10002), isDarkPanelModel(10002), isLightPanelModel(10002)]).toEqual([false, true, false]);
  });
});

describe('grouping and click rule', () => {
  it.each([
    // model_id, amps group, other group, clickable
    [-1, true, false, true],
    [9999, true, false, true],
    [10000, false, true, true],
    [10002, false, true, false],
    [20000, false, true, false],
    [NaN, false, false, false],
  ])('model_id %s: amps %s, others %s, clickable %s', (modelId, amps, others, clickable) => {
    expect(isAmpGroupModel(modelId)).toBe(amps);
    expect(isOtherGroupModel(modelId)).toBe(others);
    expect(isClickable(modelId)).toBe(clickable);
  });
});

describe('deviceUrl', () => {
  it.each([
    ['192.0.2.7', 80, 'http://192.0.2.7:80/'],
    ['192.0.2.7', 8080, 'http://192.0.2.7:8080/'],
    ['fe80::1', 80, 'http://[fe80::1]:80/'],
    ['fe80::1%3', 80, 'http://[fe80::1%3]:80/'],
    ['2001:db8::5', 443, 'http://[2001:db8::5]:443/'],
  ])('%s port %s gives %s', (ip, port, url) => {
    expect(deviceUrl({ ip, port })).toBe(url);
  });
});

describe('matchesSearch', () => {
  const stage = makeDevice({ name: 'Stage Left', ip: '192.0.2.1', model: 'ARc4.400', firmwareVersion: '2.1.0' });
  const lobby = makeDevice({ name: 'Lobby', ip: '192.0.2.2', model: 'Panel', firmwareVersion: '1.4.0' });

  it.each([
    [' ', [true, false]], // one blank: only the name with a blank matches
    ['STAGE', [true, false]],
    ['stage left', [true, false]],
    ['192.0.2', [true, true]],
    ['arc4', [true, false]],
    ['2.1', [true, false]],
    ['1.4', [false, true]],
    ['x', [false, false]],
    [' stage', [false, false]], // not trimmed
  ])('"%s" matches %j', (text, expected) => {
    expect([matchesSearch(stage, text), matchesSearch(lobby, text)]).toEqual(expected);
  });

  it('searches no other field', () => {
    const device = makeDevice({
      name: 'A',
      ip: 'b',
      model: 'c',
      firmwareVersion: 'd',
      vendor: 'Ardenfell',
      serial: 'zzz',
    });
    expect(matchesSearch(device, 'arden')).toBe(false);
    expect(matchesSearch(device, 'zzz')).toBe(false);
  });
});
