import type { RouteRecordRaw } from 'vue-router';

// Each screen is its own chunk, fetched the first time its route is entered.
const routes: RouteRecordRaw[] = [
  {
    path: '/',
    component: () => import('src/layouts/MainLayout.vue'),
    children: [
      { path: '', redirect: '/control' },
      { path: 'control', component: () => import('src/pages/ControlPage.vue') },
      { path: 'update', component: () => import('src/pages/UpdatePage.vue') },
    ],
  },
  {
    path: '/:catchAll(.*)*',
    component: () => import('src/pages/ErrorNotFound.vue'),
  },
];

export default routes;
