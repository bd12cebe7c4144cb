import { createRouter, createWebHashHistory, type RouterHistory } from 'vue-router';
import routes from 'src/router/routes';

export function createAppRouter(history: RouterHistory = createWebHashHistory('/')) {
  return createRouter({
    history,
    routes,
    scrollBehavior: () => ({ left: 0, top: 0 }),
  });
}
