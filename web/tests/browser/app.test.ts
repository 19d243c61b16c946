import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Api, Backend, Browser, staticDir } from './harness';

let backend: Backend | undefined;
let browser: Browser | undefined;
let page: Page;
let consoleLines: string[];
let pageErrors: string[];

beforeAll(async () => {
	backend = await Backend.start();
	browser = await Browser.launch();
	// The pages below need a login; the start check's other cases have tests of their own.
	const api = Api.of(browser.context, backend);
	await api.setUp('4711');
	await api.login('4711');
});

afterAll(async () => {
	// Each step on its own, so a failing one does not leave the other running.
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

beforeEach(async () => {
	page = await browser!.context.newPage();
	consoleLines = [];
	pageErrors = [];
	page.on('console', (message) => consoleLines.push(message.text()));
	page.on('pageerror', (error) => pageErrors.push(error.message));
	// Only the local service may be contacted.
	await page.route('**/*', (route) => {
		const url = new URL(route.request().url());
		return url.hostname === '127.0.0.1' ? route.continue() : route.abort();
	});
});

afterEach(async () => {
	await page.close();
});

function url(path: string): string {
	return backend!.baseUrl + path;
}

async function heading(): Promise<string> {
	const h1 = page.locator('h1');
	await h1.waitFor();
	return (await h1.textContent())?.trim() ?? '';
}

describe('web interface', () => {
	it('builds exactly one stylesheet', () => {
		const css = readdirSync(join(staticDir, '_app/immutable/assets')).filter((f) =>
			f.endsWith('.css')
		);
		expect(css).toHaveLength(1);
	});

	it('sends / on to the overview', async () => {
		await page.goto(url('/'));
		await page.waitForURL(url('/dashboard'));
		expect(await heading()).toBe('Übersicht');
		expect(await page.locator('#zv-boot').count()).toBe(0);
		expect(pageErrors).toEqual([]);
	});

	it('shows 404 for an unknown path', async () => {
		await page.goto(url('/dashboard/konten'));
		expect(await heading()).toBe('404');
		expect((await page.locator('p').textContent())?.trim()).toBe('Not Found');
		const lines = (await page.locator('body').innerText()).split('\n').filter((l) => l.trim());
		expect(lines).toEqual(['404', 'Not Found']);
		expect(consoleLines).toContain('Not found: /dashboard/konten');
		expect(pageErrors).toEqual([]);
	});

	it('renders a deep link loaded directly', async () => {
		await page.goto(url('/dashboard/transactions'));
		expect(await heading()).toBe('Buchungen');
		expect(page.url()).toBe(url('/dashboard/transactions'));
		await expect(page.locator('nav a[aria-current="page"]').textContent()).resolves.toContain(
			'Buchungen'
		);
		expect(pageErrors).toEqual([]);
	});

	it('uses the dark page background', async () => {
		await page.goto(url('/dashboard'));
		await heading();
		const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
		expect(background).toBe('rgb(15, 20, 25)');
	});

	it('shows the boot placeholder until the app has mounted', async () => {
		await page.route('**/_app/**', (route) => route.abort());
		await page.goto(url('/'));
		const boot = page.locator('#zv-boot');
		expect((await boot.textContent())?.trim()).toBe('Lade…');
		const box = await boot.boundingBox();
		expect(box?.height).toBe(page.viewportSize()?.height);
		const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
		expect(background).toBe('rgb(15, 20, 25)');
	});
});
