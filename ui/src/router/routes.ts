import type { RouteRecordRaw } from 'vue-router';

// Each screen is its own chunk, fetched the first time its route is entered.
const routes: RouteRecordRaw[] = [
  {
    path: '/',
    component: () => import('../layouts/MainLayout.vue'),
    children: [
      { path: '', redirect: '/control' },
      { path: 'control', component: () => import('../pages/ControlPage.vue') },
      { path: 'update', component: () => import('../pages/UpdatePage.vue') },
    ],
  },
  {
    path: '/:catchAll(.*)*',
    component: () => import('../pages/ErrorNotFound.vue'),
  },
];

export default routes;
