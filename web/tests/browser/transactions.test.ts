import type { BrowserContext, Dialog, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
	eligibleCategories,
	pageTotals,
	type Category,
	type Transaction
} from '../../src/lib/bookings';
import { formatMoney } from '../../src/lib/money';
import type { Account } from '../../src/lib/types';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '2468';
const ACCENT = 'rgb(74, 222, 128)';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;
let accounts: Account[];
let categories: Category[];

beforeAll(async () => {
	backend = await Backend.start({ demoBank: true });
	browser = await Browser.launch();
	const setup = await browser.newContext();
	const setupApi = Api.of(setup, backend);
	await setupApi.setUp(PIN);
	await setupApi.login(PIN);
	await setupApi.addDemoBank('VR Bank Westküste', 'anna');
	accounts = await setupApi.get<Account[]>('/accounts');
	categories = await setupApi.get<Category[]>('/categories');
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

const flat = async (l: Locator) =>
	((await l.textContent()) ?? '').replace(/[ \t\r\n]+/g, ' ').trim();
const rows = () => page.locator('.tx-table tbody tr');
const row = (id: number) => page.locator(`tr[data-tx-id="${id}"]`);
const listLoads = () => tracked.apiRequests.filter((r) => r.startsWith('GET /api/transactions?'));
const summaryValue = (caption: string) =>
	page.locator('.tx-figure', { hasText: caption }).locator('.tx-value');

/** Opens the page and waits for the rows of its first list load. */
async function open(path = '/dashboard/transactions') {
	const answer = page.waitForResponse((r) => r.url().includes('/api/transactions?'));
	await page.goto(backend!.url(path));
	const bookings = (await (await answer).json()) as Transaction[];
	await page.waitForFunction(
		(n) => document.querySelectorAll('.tx-table tbody tr').length === n,
		bookings.length
	);
	return bookings;
}

/** Answers the next message or confirmation box and tells its text. */
function nextDialog(answer: 'accept' | 'dismiss'): Promise<string> {
	return new Promise((resolve) => {
		page.once('dialog', (dialog: Dialog) => {
			resolve(dialog.message());
			void (answer === 'accept' ? dialog.accept() : dialog.dismiss());
		});
	});
}

/** Chooses in a row's category selector as a user does: reaching for it fills it first. */
async function choose(select: Locator, value: string) {
	await select.focus();
	await select.selectOption(value);
}

function patchOf(id: number) {
	return page.waitForResponse(
		(r) => r.request().method() === 'PATCH' && r.url().endsWith(`/api/transactions/${id}`)
	);
}

describe('transactions page', () => {
	it('lists the bookings still to categorise by month with totals', async () => {
		const bookings = await open();
		const [load] = listLoads();
		expect(load).toMatch(
			/^GET \/api\/transactions\?reviewed=false&date_from=\d{4}-\d\d-\d\d&limit=1000$/
		);
		expect(bookings.length).toBeGreaterThan(0);
		expect(bookings.every((b) => !b.reviewed)).toBe(true);
		expect(
			await page.getByRole('button', { name: 'Zu kontieren' }).getAttribute('aria-pressed')
		).toBe('true');

		const totals = pageTotals(bookings);
		expect(await flat(summaryValue('Einnahmen'))).toBe(formatMoney(totals.income));
		expect(await flat(summaryValue('Ausgaben'))).toBe(formatMoney(totals.expense));
		expect(await flat(summaryValue('Buchungen'))).toBe(String(bookings.length));

		const headers = await page.locator('.tx-month-caption').allTextContents();
		expect(headers.length).toBeGreaterThanOrEqual(3);
		for (const header of headers) expect(header).toMatch(/^[A-Za-zä]+ \d{4} · \d+$/);
		const months = await page
			.locator('.tx-month')
			.evaluateAll((s) => s.map((e) => e.getAttribute('data-month')));
		expect(months).toEqual([...months].sort().reverse());

		// A row offers only categories of its direction and its account's scope.
		const booking = bookings[0];
		await row(booking.id).locator('select').focus();
		const offered = await row(booking.id).locator('select option').allTextContents();
		expect(offered).toEqual([
			'— wählen —',
			...eligibleCategories(booking, categories, accounts).map((c) => c.name)
		]);
		expect(tracked.pageErrors).toEqual([]);
	});

	it('categorises a booking: it leaves "Zu kontieren" and the totals follow', async () => {
		const bookings = await open();
		const booking = bookings.find((b) => Number(b.amount) < 0)!;
		const category = eligibleCategories(booking, categories, accounts)[0];
		const patched = patchOf(booking.id);
		await choose(row(booking.id).locator('select'), String(category.id));
		expect((await patched).request().postDataJSON()).toEqual({
			category_id: category.id,
			reviewed: true
		});
		await row(booking.id).waitFor({ state: 'detached' });
		expect(await flat(summaryValue('Buchungen'))).toBe(String(bookings.length - 1));
		const rest = pageTotals(bookings.filter((b) => b.id !== booking.id));
		expect(await flat(summaryValue('Ausgaben'))).toBe(formatMoney(rest.expense));
		expect(listLoads()).toHaveLength(1);
	});

	it('starts in "Alle" from ?filter=all, keeps rows in place and un-categorises with "— wählen —"', async () => {
		const bookings = await open('/dashboard/transactions?filter=all');
		expect(listLoads()[0]).not.toContain('reviewed=');
		expect(
			await page.getByRole('button', { name: 'Alle', exact: true }).getAttribute('aria-pressed')
		).toBe('true');
		const booking = bookings.find((b) => !b.reviewed && Number(b.amount) > 0)!;
		const category = eligibleCategories(booking, categories, accounts)[0];
		const select = row(booking.id).locator('select');

		let patched = patchOf(booking.id);
		await choose(select, String(category.id));
		await patched;
		await row(booking.id).getByTitle('Regel aus dieser Buchung erzeugen').waitFor();
		expect(await select.inputValue()).toBe(String(category.id));

		patched = patchOf(booking.id);
		await choose(select, '');
		expect((await patched).request().postDataJSON()).toEqual({
			category_id: null,
			reviewed: false
		});
		await row(booking.id)
			.getByTitle('Regel aus dieser Buchung erzeugen')
			.waitFor({ state: 'detached' });
		expect(await rows().count()).toBe(bookings.length);
	});

	it('makes a rule from a booking, cancelled (future only) and confirmed (applied back)', async () => {
		const bookings = await open('/dashboard/transactions?filter=all');
		const name = 'REWE Markt';
		// Both still open: earlier cases may have categorised some bookings.
		const [first, second] = bookings.filter((b) => b.counterparty === name && !b.reviewed);
		const category = categories.find((c) => c.name === 'Lebensmittel')!;
		const patched = patchOf(first.id);
		await choose(row(first.id).locator('select'), String(category.id));
		await patched;

		// Cancelled: a rule for future bookings only, no reload.
		const loadsBefore = listLoads().length;
		let created = page.waitForResponse((r) => r.url().includes('/api/rules?'));
		let prompt = nextDialog('dismiss');
		await row(first.id).getByTitle('Regel aus dieser Buchung erzeugen').click();
		expect(await prompt).toBe(
			`Regel anlegen: Empfänger enthält „${name}" → Kategorie Lebensmittel\n\n` +
				'OK = auch rückwirkend auf unkontierte Buchungen anwenden\n' +
				'Abbrechen = nur für zukünftige Abrufe'
		);
		let message = nextDialog('accept');
		let response = await created;
		expect(response.url()).toMatch(/\/api\/rules\?apply_to=none$/);
		expect(response.request().postDataJSON()).toEqual({
			pattern: name,
			field: 'counterparty',
			category_id: category.id,
			priority: 100
		});
		expect(await message).toBe('Regel angelegt.');
		expect(listLoads()).toHaveLength(loadsBefore);

		// Confirmed: applied to the bookings still open, then the list loads again.
		created = page.waitForResponse((r) => r.url().includes('/api/rules?'));
		prompt = nextDialog('accept');
		await row(first.id).getByTitle('Regel aus dieser Buchung erzeugen').click();
		await prompt;
		message = nextDialog('accept');
		response = await created;
		expect(response.url()).toMatch(/\/api\/rules\?apply_to=unreviewed$/);
		const { applied } = (await response.json()) as { applied: number };
		expect(applied).toBeGreaterThan(0);
		expect(await message).toBe(`Regel angelegt. ${applied} weitere Buchungen zugewiesen.`);
		await page.waitForFunction(
			([id, value]) =>
				(document.querySelector(`tr[data-tx-id="${id}"] select`) as HTMLSelectElement | null)
					?.value === value,
			[second.id, String(category.id)] as const
		);
		expect(listLoads()).toHaveLength(loadsBefore + 1);
		expect((await api.get<unknown[]>('/rules')).length).toBe(2);
	});

	it('explains why a booking without category or counterparty gives no rule', async () => {
		const bookings = await open('/dashboard/transactions?filter=all');
		const blank = bookings.find((b) => b.counterparty === null && !b.category_id);
		expect(blank).toBeDefined();
		expect(await row(blank!.id).getByTitle('Regel aus dieser Buchung erzeugen').count()).toBe(0);
		expect(await flat(row(blank!.id).locator('.tx-counterparty'))).toBe('—');
	});

	it('searches after typing stops and filters by the accounts picked in the sidebar', async () => {
		await open();
		const search = page.getByPlaceholder('Suche Empfänger / Verwendungszweck…');
		let answer = page.waitForResponse((r) => r.url().includes('q=Stromio'));
		await search.fill('  Stromio ');
		const found = (await (await answer).json()) as Transaction[];
		// One load for the whole typing, with the search text trimmed.
		expect(listLoads()).toHaveLength(2);
		expect(listLoads()[1]).toMatch(/\?reviewed=false&q=Stromio&date_from=[\d-]+&limit=1000$/);
		await page.waitForFunction(
			(n) => document.querySelectorAll('.tx-table tbody tr').length === n,
			found.length
		);
		expect(found.every((b) => b.counterparty === 'Stromio GmbH')).toBe(true);

		// The period and the sidebar's selection narrow the same list.
		answer = page.waitForResponse((r) => !r.url().includes('date_from') && r.url().includes('q='));
		await page.getByLabel('Zeitraum').selectOption('all');
		await answer;
		const [a, b] = accounts;
		answer = page.waitForResponse((r) => r.url().includes(`account_ids=${a.id}&limit`));
		await page.locator(`.account[data-account-id="${a.id}"] .account-main`).click();
		const onlyA = (await (await answer).json()) as Transaction[];
		expect(onlyA.every((t) => t.account_id === a.id)).toBe(true);
		answer = page.waitForResponse((r) =>
			r.url().includes(`account_ids=${a.id}&account_ids=${b.id}&limit`)
		);
		await page
			.locator(`.account[data-account-id="${b.id}"] .account-main`)
			.click({ modifiers: ['Control'] });
		const both = (await (await answer).json()) as Transaction[];
		await page.waitForFunction(
			(n) => document.querySelectorAll('.tx-table tbody tr').length === n,
			both.length
		);
		expect(await flat(summaryValue('Buchungen'))).toBe(String(both.length));
		expect(await summaryValue('Einnahmen').evaluate((e) => getComputedStyle(e).color)).toBe(ACCENT);
	});
});
