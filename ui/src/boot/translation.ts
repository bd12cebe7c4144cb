import type { App } from 'vue';

export type Messages = Record<string, string>;

export interface Translator {
  readonly locale: string;
  t(key: string): string;
}

// No screen translates anything yet; the facility is here so texts can move into it later.
const messages: Record<string, Messages> = {
  'en-US': {},
};

export function createTranslator(locale: string, table: Record<string, Messages> = messages): Translator {
  const current = table[locale] ?? {};
  return {
    locale,
    t: (key) => current[key] ?? key,
  };
}

export default function install(app: App): void {
  const translator = createTranslator('en-US');
  app.config.globalProperties.$i18n = translator;
  app.config.globalProperties.$t = translator.t;
}
