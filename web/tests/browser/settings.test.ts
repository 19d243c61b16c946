import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
	Api,
	Backend,
	BUILD_VERSION,
	Browser,
	installStandInBridge,
	openPage,
	type TrackedPage
} from './harness';

const PIN = '9753';
const NEW_PIN = 'neu-9753';
const ACCENT = 'rgb(74, 222, 128)';
const DANGER = 'rgb(248, 113, 113)';
const TEXT = 'rgb(241, 245, 249)';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;
const url = (path: string) => backend!.url(path);

beforeAll(async () => {
	backend = await Backend.start({ demoBank: true });
	browser = await Browser.launch();
	const setup = await browser.newContext();
	const setupApi = Api.of(setup, backend);
	await setupApi.setUp(PIN);
	await setupApi.login(PIN);
	await setupApi.addDemoBank('VR Bank Westküste', 'anna');
	await setup.close();
});

afterAll(async () => {
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

beforeEach(async () => {
	context = await browser!.newContext();
	api = Api.of(context, backend!);
	await api.login(PIN);
	tracked = await openPage(context);
	page = tracked.page;
});

afterEach(async () => {
	await context.close();
});

const text = async (l: Locator) => (await l.innerText()).trim();
const card = (title: string) =>
	page.locator('section.card', { has: page.getByRole('heading', { name: title }) });
/** Label and value of each row of a card. */
const rows = (title: string) =>
	card(title)
		.locator('.label-row')
		.evaluateAll((list) =>
			list.map((r) => [...r.children].map((c) => c.textContent?.trim() ?? ''))
		);
const color = (l: Locator) => l.evaluate((e) => getComputedStyle(e).color);

async function openSettings() {
	await page.goto(url('/dashboard/settings'));
	await page.getByRole('heading', { name: 'Einstellungen' }).waitFor();
}

describe('settings page', () => {
	it('shows the figures of the stored data and the browser mode', async () => {
		const banks = await api.get<unknown[]>('/banks');
		const bookings = await api.get<unknown[]>('/transactions?limit=2000');
		const { count } = await api.get<{ count: number }>('/transactions/stats/unreviewed');
		expect(bookings.length).toBeGreaterThan(0);
		await openSettings();
		await page.waitForFunction(
			(expected) =>
				[...document.querySelectorAll('.label-row')].some(
					(r) => r.textContent?.replace(/\s+/g, '') === `Buchungengesamt${expected}`
				),
			bookings.length
		);
		expect(await rows('Datenbestand')).toEqual([
			['Banken', String(banks.length)],
			['Buchungen gesamt', String(bookings.length)],
			['Zu kontieren', String(count)]
		]);
		expect(tracked.apiRequests).toContain('GET /api/transactions?limit=2000');
		expect(await rows('App')).toEqual([
			['Version', 'dev'],
			['Modus', 'Browser'],
			['Backend-Daten', '~/.local/share/zelvar/']
		]);
		expect(await card('App').getByRole('button').count()).toBe(0);
		expect(tracked.pageErrors).toEqual([]);
	});

	it('shows the build and the update entry in the desktop program', async () => {
		await page.addInitScript(installStandInBridge, {});
		await openSettings();
		await page.waitForFunction(
			(v) => document.querySelector('.label-row .positive')?.textContent === v,
			BUILD_VERSION
		);
		expect((await rows('App')).slice(0, 2)).toEqual([
			['Version', BUILD_VERSION],
			['Modus', 'Desktop (WebKitGTK)']
		]);
		expect(await card('App').getByRole('button', { name: '↻ Auf Updates prüfen' }).count()).toBe(1);
	});

	it.each([
		[21, DANGER],
		[20, TEXT],
		[0, ACCENT]
	])('colours %d open bookings', async (count, expected) => {
		await page.route('**/api/transactions/stats/unreviewed', (route) =>
			route.fulfill({ json: { count } })
		);
		await openSettings();
		const value = card('Datenbestand').locator('.label-row').nth(2).locator('span').nth(1);
		await page.waitForFunction(
			(c) => document.querySelectorAll('.label-row')[5]?.textContent?.includes(String(c)),
			count
		);
		expect(await text(value)).toBe(String(count));
		expect(await color(value)).toBe(expected);
	});

	describe('PIN change', () => {
		const field = (name: string) => page.getByPlaceholder(name, { exact: true });
		const submit = () => card('Sicherheit').locator('form button[type=submit]');
		const formError = () => card('Sicherheit').getByRole('alert');

		async function fill(current: string, next: string, repeated: string) {
			await field('Aktuelle PIN').fill(current);
			await field('Neue PIN').fill(next);
			await field('Neue PIN wiederholen').fill(repeated);
		}

		beforeEach(openSettings);

		it.each([
			[
				'a short new PIN, even when the repeat differs',
				PIN,
				'123',
				'999',
				'Neue PIN muss mindestens 4 Zeichen haben'
			],
			['repeats that differ', PIN, '13579', '13578', 'Neue PINs stimmen nicht überein'],
			['the current PIN again', PIN, PIN, PIN, 'Neue PIN ist identisch zur alten']
		])('refuses %s without a request', async (_, current, next, repeated, message) => {
			await fill(current, next, repeated);
			await submit().click();
			expect(await text(formError())).toBe(message);
			expect(await color(formError())).toBe(DANGER);
			expect(tracked.apiRequests).not.toContain('POST /api/auth/change-pin');
		});

		it('leaves an empty form to the browser', async () => {
			await field('Aktuelle PIN').fill(PIN);
			await submit().click();
			expect(
				await field('Neue PIN').evaluate((e: HTMLInputElement) => e.validity.valueMissing)
			).toBe(true);
			expect(await formError().count()).toBe(0);
		});

		it('shows the refusal of the service while keeping the input', async () => {
			let release: () => void = () => {};
			const held = new Promise<void>((r) => (release = r));
			await page.route('**/api/auth/change-pin', async (route) => {
				await held;
				await route.continue();
			});
			await fill('0000', NEW_PIN, NEW_PIN);
			await submit().click();
			await page.getByRole('button', { name: 'Ändere PIN…' }).waitFor();
			expect(await submit().isDisabled()).toBe(true);
			release();
			expect(await text(formError())).toBe('Die aktuelle PIN ist falsch.');
			expect(await text(submit())).toBe('PIN ändern');
			expect(await field('Aktuelle PIN').inputValue()).toBe('0000');
			expect(await field('Neue PIN').inputValue()).toBe(NEW_PIN);
			expect(page.url()).toBe(url('/dashboard/settings'));
		});

		it('confirms the change first, then asks for a new login', async () => {
			await fill(PIN, NEW_PIN, NEW_PIN);
			const shown = new Promise<{ message: string; url: string }>((resolve) => {
				page.once('dialog', (dialog) => {
					resolve({ message: dialog.message(), url: page.url() });
					void dialog.accept();
				});
			});
			await submit().click();
			const box = await shown;
			expect(box.message).toBe(
				'PIN geändert. 1 Bank-Zugang umverschlüsselt.\n\n' +
					'Du wirst jetzt abgemeldet — bitte mit der neuen PIN neu anmelden.'
			);
			expect(box.url).toBe(url('/dashboard/settings'));
			await page.waitForURL(url('/login'));

			// The new PIN opens the service; back to the old one for the other tests.
			await api.login(NEW_PIN);
			await api.post('/auth/change-pin', { old_pin: NEW_PIN, new_pin: PIN });
		});
	});

	it('resets the column widths with a reload', async () => {
		await page.addInitScript(() => {
			if (!sessionStorage.getItem('zv-test-seeded')) {
				sessionStorage.setItem('zv-test-seeded', '1');
				localStorage.setItem('zv-nav-width', '300');
				localStorage.setItem('zv-accounts-width', '400');
			}
		});
		await openSettings();
		const nav = page.getByRole('navigation', { name: 'Hauptnavigation' });
		expect((await nav.boundingBox())?.width).toBe(300);
		const reloaded = page.waitForEvent('load');
		await page.getByRole('button', { name: 'Spalten-Breiten zurücksetzen' }).click();
		await reloaded;
		await page.getByRole('heading', { name: 'Einstellungen' }).waitFor();
		expect((await nav.boundingBox())?.width).toBe(176);
		expect((await page.locator('.sidebar-column').boundingBox())?.width).toBe(288);
		expect(
			await page.evaluate(() => [
				localStorage.getItem('zv-nav-width'),
				localStorage.getItem('zv-accounts-width')
			])
		).toEqual([null, null]);
	});

	it('logs out', async () => {
		await openSettings();
		const logout = card('Sicherheit').getByRole('button', { name: 'Abmelden' });
		expect(await color(logout)).toBe(DANGER);
		await logout.click();
		await page.waitForURL(url('/login'));
		await expect(api.get('/auth/me')).rejects.toThrow(/HTTP 401/);
	});
});
