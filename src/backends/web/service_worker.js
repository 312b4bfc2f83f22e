// The page's service worker: after one visit the page loads and plays with
// no network. Each build's files go into a cache of their own, named for a
// hash of them all; finish_page.mjs writes the build's name and files in
// below, so a new build is a new worker. The new worker fills its cache
// while the old one still serves, and takes over only when no page of the
// old build is open, so that no page ever gets files of two builds; it then
// deletes the caches of the builds before.
'use strict';

const build = UPDRIFT_BUILD;  // {cache, files: {name: SHA-256 in base64}}
const cachePrefix = 'updrift-';

function base64(buffer) {
  return btoa(String.fromCharCode(...new Uint8Array(buffer)));
}

// A file counts only with the very bytes this build made: a server caught
// between two builds fails the install, which the next visit tries again.
async function fetchOfThisBuild(name) {
  const response = await fetch(name, { cache: 'no-cache' });
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  const digest = await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer());
  if (base64(digest) !== build.files[name]) throw new Error(`${name} is not of this build`);
  return response;
}

async function fillCache() {
  const cache = await caches.open(build.cache);
  try {
    await Promise.all(Object.keys(build.files).map(async (name) => {
      const response = await fetchOfThisBuild(name);
      // The folder's own address is the page.
      if (name === 'index.html') await cache.put('./', response.clone());
      await cache.put(name, response);
    }));
  } catch (error) {
    await caches.delete(build.cache);
    throw error;
  }
}

async function deleteOlderCaches() {
  const names = await caches.keys();
  await Promise.all(names.filter((name) => name.startsWith(cachePrefix) && name !== build.cache)
    .map((name) => caches.delete(name)));
}

self.addEventListener('install', (event) => event.waitUntil(fillCache()));
self.addEventListener('activate', (event) => event.waitUntil(deleteOlderCaches()));

// The build's files from its cache; anything else from the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith((async () => {
    const cache = await caches.open(build.cache);
    const kept = await cache.match(event.request, { ignoreSearch: true, ignoreVary: true });
    return kept || fetch(event.request);
  })());
});
