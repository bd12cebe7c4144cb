import { Quasar } from 'quasar';
import { createPinia, setActivePinia, type Pinia } from 'pinia';

export { makeDevice } from './devices';
export { FakeHost, installFakeHost } from './fakeHost';
export { settle } from './settle';

export function freshPinia(): Pinia {
  const pinia = createPinia();
  setActivePinia(pinia);
  return pinia;
}

export const quasarPlugin: [typeof Quasar, object] = [Quasar, {}];
