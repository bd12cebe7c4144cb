import type { Translator } from './translation';
import type { HttpClient } from './http';

declare module 'vue' {
  interface ComponentCustomProperties {
    $i18n: Translator;
    $t: Translator['t'];
    $http: HttpClient;
  }
}

export {};
