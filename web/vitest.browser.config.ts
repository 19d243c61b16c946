import { defineConfig } from 'vitest/config';

// End-to-end tests: the real local service serves backend/static to a headless Chromium.
// Needs a current build (npm run build).
export default defineConfig({
	test: {
		include: ['tests/browser/**/*.test.ts'],
		environment: 'node',
		fileParallelism: false,
		testTimeout: 30_000,
		hookTimeout: 60_000
	}
});
