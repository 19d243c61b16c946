import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Backend, Browser, openPage, type TrackedPage } from './harness';

// Four letters: the page asks for length only, not for digits.
const PIN = 'abcd';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let tracked: TrackedPage;
let page: Page;
const url = (path: string) => backend!.url(path);

beforeAll(async () => {
	backend = await Backend.start();
	browser = await Browser.launch();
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

const errorLine = () => page.getByRole('alert');
const bodies = (path: string) =>
	tracked.apiRequests.filter((r) => r === `POST /api/auth/${path}`).length;

// In file order: setup first (fresh service), then login against the PIN it set.
describe('first-run setup', () => {
	beforeEach(async () => {
		await page.goto(url('/setup'));
		expect(await heading()).toBe('Erste Einrichtung');
	});

	it('explains the PIN and focuses its first field', async () => {
		const note = page.locator('.auth-note');
		expect(await note.innerText()).toBe(
			'Lege eine PIN fest. Sie schützt Zugang und verschlüsselt die Bank-Zugangsdaten. ' +
				'Kann nicht zurückgesetzt werden — ohne PIN keine Entschlüsselung.'
		);
		const warning = note.getByText('Kann nicht zurückgesetzt werden');
		expect(await warning.evaluate((e) => getComputedStyle(e).color)).toBe('rgb(248, 113, 113)');
		expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe(
			'PIN'
		);
		expect(await page.getByRole('button', { name: 'Einrichten' }).isEnabled()).toBe(true);
	});

	it.each([
		['the same three characters', '123', '123', 'PIN zu kurz (min. 4)'],
		['three characters and another repeat', '123', '98765', 'PIN zu kurz (min. 4)'],
		['four characters and another five', '1234', '12345', 'PINs stimmen nicht überein']
	])('refuses %s without a request', async (_, pin, repeated, message) => {
		await page.getByPlaceholder('PIN', { exact: true }).fill(pin);
		await page.getByPlaceholder('PIN wiederholen').fill(repeated);
		await page.keyboard.press('Enter');
		expect(await errorLine().textContent()).toBe(message);
		expect(bodies('setup')).toBe(0);
		// The fields keep what was typed.
		expect(await page.getByPlaceholder('PIN wiederholen').inputValue()).toBe(repeated);
	});

	it('sets the PIN, logs in and opens the overview', async () => {
		await page.getByPlaceholder('PIN', { exact: true }).fill(PIN);
		await page.getByPlaceholder('PIN wiederholen').fill(PIN);
		await page.getByRole('button', { name: 'Einrichten' }).click();
		await page.waitForURL(url('/dashboard'));
		expect(await heading()).toBe('Übersicht');
		expect(bodies('setup')).toBe(1);
		expect(bodies('login')).toBe(1);
		expect(tracked.pageErrors).toEqual([]);
	});
});

describe('login', () => {
	beforeEach(async () => {
		await page.goto(url('/login'));
		expect(await heading()).toBe('Anmelden');
	});

	const field = () => page.getByPlaceholder('PIN');
	const button = () => page.getByRole('button', { name: 'Anmelden' });

	it('focuses the PIN and does not submit it empty', async () => {
		expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe(
			'PIN'
		);
		expect(await button().isDisabled()).toBe(true);
		await page.keyboard.press('Enter');
		expect(bodies('login')).toBe(0);
	});

	it('shows the refusal, empties the field and sends the PIN as typed', async () => {
		const sent: (string | null)[] = [];
		page.on('request', (r) => r.url().endsWith('/api/auth/login') && sent.push(r.postData()));
		await field().fill('  12 ');
		await page.keyboard.press('Enter');
		await errorLine().waitFor();
		expect(sent).toEqual(['{"pin":"  12 "}']);
		expect(await errorLine().textContent()).toBe('Falsche PIN.');
		expect(await errorLine().evaluate((e) => getComputedStyle(e).color)).toBe('rgb(248, 113, 113)');
		expect(await field().inputValue()).toBe('');
		expect(await button().isDisabled()).toBe(true);
		expect(page.url()).toBe(url('/login'));
	});

	it('shows the network error when the service cannot be reached', async () => {
		await page.route('**/api/auth/login', (route) => route.abort('connectionrefused'));
		await field().fill(PIN);
		await button().click();
		expect(await errorLine().textContent()).toBe('Failed to fetch');
	});

	it('logs in once on a double click and opens the overview', async () => {
		await field().fill(PIN);
		await button().dblclick();
		await page.waitForURL(url('/dashboard'));
		expect(await heading()).toBe('Übersicht');
		expect(bodies('login')).toBe(1);
		expect(tracked.pageErrors).toEqual([]);
	});
});
