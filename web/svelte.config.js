import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	compilerOptions: {
		runes: true
	},
	kit: {
		// Client-only app: the local service and the desktop shell both serve index.html for
		// every path that is not a file.
		adapter: adapter({
			pages: '../backend/static',
			assets: '../backend/static',
			fallback: 'index.html',
			precompress: false,
			strict: true
		}),
		// Absolute asset URLs, so deep links like /dashboard/transactions load /_app/… from the
		// root both over http://127.0.0.1 and the desktop shell's own scheme.
		paths: {
			base: '',
			relative: false
		},
		// A fixed version keeps repeated builds byte-identical, so the shell only re-embeds
		// the web build when something really changed.
		version: {
			name: '1777352004560',
			pollInterval: 0
		}
	}
};

export default config;
