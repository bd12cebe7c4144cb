import type { Translator } from 'src/boot/translation';
import type { HttpClient } from 'src/boot/http';

declare module 'vue' {
  interface ComponentCustomProperties {
    $i18n: Translator;
    $t: Translator['t'];
    $http: HttpClient;
  }
}

export {};
