import type { Component } from 'vue';
import type { RouteRecordRaw } from 'vue-router';

type PageLoader = () => Promise<Component | { default: Component }>;

// The update page is written separately; until its file exists the route shows a stand-in.
const updatePages = import.meta.glob<{ default: Component }>('../pages/UpdatePage.vue');
const loadUpdatePage: PageLoader = updatePages['../pages/UpdatePage.vue'] ?? (() => import('../pages/PendingPage.vue'));

const routes: RouteRecordRaw[] = [
  {
    path: '/',
    component: () => import('../layouts/MainLayout.vue'),
    children: [
      { path: '', redirect: '/control' },
      { path: 'control', component: () => import('../pages/ControlPage.vue') },
      { path: 'update', component: loadUpdatePage },
    ],
  },
  {
    path: '/:catchAll(.*)*',
    component: () => import('../pages/ErrorNotFound.vue'),
  },
];

export default routes;
