import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

// The build has exactly one stylesheet because all styling lives in src/app.css: components
// carry no <style> blocks (SvelteKit overrides build.cssCodeSplit, so it cannot enforce this).
export default defineConfig({
	plugins: [sveltekit()],
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node'
	}
});
