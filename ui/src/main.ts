import { createApp } from 'vue';
import { Quasar } from 'quasar';
import { createPinia } from 'pinia';
import '@quasar/extras/material-icons/material-icons.css';
import 'quasar/src/css/index.sass';
import 'src/css/app.scss';
import App from 'src/App.vue';
import { createAppRouter } from 'src/router';
import { bootLoaders, runBootSteps } from 'src/boot';

async function start(): Promise<void> {
  const app = createApp(App);
  app.use(Quasar, {});
  app.use(createPinia());
  const router = createAppRouter();
  if (!(await runBootSteps(app, bootLoaders))) return;
  app.use(router);
  app.mount('#q-app');
}

void start();
