import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '2468';

let browser: Browser | undefined;
let context: BrowserContext;
let tracked: TrackedPage;
let page: Page;

beforeAll(async () => {
	browser = await Browser.launch();
});

afterAll(async () => {
	await browser?.close();
});

beforeEach(async () => {
	context = await browser!.newContext();
	tracked = await openPage(context);
	page = tracked.page;
});

afterEach(async () => {
	await context.close();
});

async function heading(): Promise<string> {
	const h1 = page.locator('h1');
	await h1.waitFor();
	return (await h1.textContent())?.trim() ?? '';
}

/** Holds the status request until the returned function is called. */
async function holdStatus(): Promise<() => void> {
	let release: () => void = () => {};
	const released = new Promise<void>((r) => (release = r));
	await page.route('**/api/auth/status', async (route) => {
		await released;
		await route.continue();
	});
	return release;
}

const resumeToken = () => page.evaluate(() => sessionStorage.getItem('zv-resume-token'));

describe('fresh installation', () => {
	let backend: Backend | undefined;
	const url = (path: string) => backend!.url(path);

	beforeAll(async () => {
		backend = await Backend.start();
	});

	afterAll(async () => {
		await backend?.stop();
	});

	it.each([
		['/dashboard/banks', '/setup'],
		['/', '/setup'],
		['/login', '/setup'],
		['/setup', '/setup']
	])('opening %s lands on %s', async (path, landing) => {
		await page.goto(url(path));
		expect(await heading()).toBe('Erste Einrichtung');
		expect(page.url()).toBe(url(landing));
		expect(tracked.apiRequests).toEqual(['GET /api/auth/status']);
		expect(tracked.pageErrors).toEqual([]);
	});
});

describe('with a PIN set up', () => {
	let backend: Backend | undefined;
	const url = (path: string) => backend!.url(path);
	const login = () => Api.of(context, backend!).login(PIN);

	beforeAll(async () => {
		backend = await Backend.start();
		const setupContext = await browser!.newContext();
		await Api.of(setupContext, backend).setUp(PIN);
		await setupContext.close();
	});

	afterAll(async () => {
		await backend?.stop();
	});

	it.each([
		['logged out', '/dashboard', '/login', false, 'Anmelden'],
		['logged out', '/dashboard/konten', '/login', false, 'Anmelden'],
		['logged out', '/setup', '/login', false, 'Anmelden'],
		['logged in', '/setup', '/login', true, 'Anmelden'],
		['logged in', '/dashboard/transactions', '/dashboard/transactions', true, 'Buchungen'],
		['logged in', '/dashboard/statements', '/dashboard/statements', true, 'Kontoauszüge']
	])('%s, opening %s lands on %s', async (_, path, landing, loggedIn, title) => {
		if (loggedIn) await login();
		await page.goto(url(path));
		expect(await heading()).toBe(title);
		expect(page.url()).toBe(url(landing));
		expect(tracked.pageErrors).toEqual([]);
	});

	it.each([
		['logged out', false],
		['logged in', true]
	])('%s, /login stays without asking for the current user', async (_, loggedIn) => {
		if (loggedIn) await login();
		await page.goto(url('/login'));
		expect(await heading()).toBe('Anmelden');
		expect(page.url()).toBe(url('/login'));
		expect(tracked.apiRequests).toEqual(['GET /api/auth/status']);
	});

	it.each([
		['logged out', '/login', false, 'Anmelden'],
		['logged in', '/dashboard', true, 'Übersicht']
	])('%s, / shows the placeholder, then %s', async (_, landing, loggedIn, title) => {
		if (loggedIn) await login();
		const release = await holdStatus();
		await page.goto(url('/'));
		// The app has replaced the start document's own placeholder by the layout's.
		await page.waitForFunction(() => !document.getElementById('zv-boot'));
		const placeholder = page.getByText('Lade…', { exact: true });
		await placeholder.waitFor();
		const box = await placeholder.boundingBox();
		expect(box?.height).toBe(page.viewportSize()?.height);
		expect(await page.locator('h1').count()).toBe(0);
		release();
		expect(await heading()).toBe(title);
		expect(page.url()).toBe(url(landing));
		expect(await placeholder.count()).toBe(0);
	});

	it('resumes the login with a token the service accepts and uses it once', async () => {
		await login();
		const { token } = await Api.of(context, backend!).post<{ token: string }>('/auth/save-resume');
		await context.clearCookies();
		await page.addInitScript((t) => {
			if (!sessionStorage.getItem('zv-test-seeded')) {
				sessionStorage.setItem('zv-test-seeded', '1');
				sessionStorage.setItem('zv-resume-token', t);
			}
		}, token);
		await page.goto(url('/dashboard/settings'));
		expect(await heading()).toBe('Einstellungen');
		expect(page.url()).toBe(url('/dashboard/settings'));
		expect(await resumeToken()).toBeNull();
		expect(tracked.apiRequests.slice(0, 3)).toEqual([
			'GET /api/auth/status',
			'GET /api/auth/me',
			'POST /api/auth/restore-resume'
		]);
		// The login is really back: the service now knows the browser.
		const me = await page.evaluate(async () => (await fetch('/api/auth/me')).status);
		expect(me).toBe(200);

		// A reload finds no token any more.
		await context.clearCookies();
		await page.reload();
		expect(await heading()).toBe('Anmelden');
	});

	it('sends a refused token to the login and removes it', async () => {
		await page.addInitScript(() => {
			if (!sessionStorage.getItem('zv-test-seeded')) {
				sessionStorage.setItem('zv-test-seeded', '1');
				sessionStorage.setItem('zv-resume-token', 'abgelaufen');
			}
		});
		await page.goto(url('/dashboard'));
		expect(await heading()).toBe('Anmelden');
		expect(page.url()).toBe(url('/login'));
		expect(await resumeToken()).toBeNull();
		expect(tracked.apiRequests).toContain('POST /api/auth/restore-resume');
	});

	it('shows the error page for a path outside the route table', async () => {
		await login();
		await page.goto(url('/dashboard/konten'));
		expect(await heading()).toBe('404');
		const lines = (await page.locator('body').innerText()).split('\n').filter((l) => l.trim());
		expect(lines).toEqual(['404', 'Not Found']);
		expect(tracked.consoleLines).toContain('Not found: /dashboard/konten');
	});

	it.each([
		[
			'answered by a start page instead of the service',
			{ contentType: 'text/html', body: '<!doctype html><title>Zelvar</title>' }
		],
		['refused', { status: 500, contentType: 'text/plain', body: 'kaputt' }]
	])('shows the page without redirect when the status request is %s', async (_, answer) => {
		await page.route('**/api/auth/status', (route) => route.fulfill(answer));
		await page.goto(url('/dashboard/categories'));
		expect(await heading()).toBe('Kategorien');
		expect(page.url()).toBe(url('/dashboard/categories'));
		expect(tracked.apiRequests[0]).toBe('GET /api/auth/status');
		expect(tracked.apiRequests).not.toContain('GET /api/auth/me');
	});
});
