import type { App } from 'vue';

export interface HttpClient {
  get(url: string, init?: RequestInit): Promise<Response>;
  post(url: string, body?: BodyInit, init?: RequestInit): Promise<Response>;
}

// A thin wrapper over fetch; nothing in the interface talks HTTP through it yet.
export function createHttpClient(fetcher: typeof fetch = (...args) => fetch(...args)): HttpClient {
  return {
    get: (url, init) => fetcher(url, { ...init, method: 'GET' }),
    post: (url, body, init) => fetcher(url, { ...init, method: 'POST', body }),
  };
}

export default function install(app: App): void {
  app.config.globalProperties.$http = createHttpClient();
}
