import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { eligibleCategories, type Category, type Transaction } from '../../src/lib/bookings';
import { formatMoney } from '../../src/lib/money';
import { cashflowSummary, type CashflowEntry } from '../../src/lib/overview';
import type { Account } from '../../src/lib/types';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '9753';
const DANGER = 'rgb(248, 113, 113)';
const ORANGE = 'rgb(251, 146, 60)';
const QUICK = 'GET /api/transactions?reviewed=false&limit=8';
const LOAD = [
	'GET /api/transactions/stats/unreviewed',
	'GET /api/transactions?limit=8',
	'GET /api/categories',
	'GET /api/accounts',
	QUICK,
	'GET /api/reports/cashflow-by-kind?scope=business&days=90',
	'GET /api/reports/cashflow-by-kind?scope=private&days=90'
];

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;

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

const text = async (l: Locator) =>
	((await l.textContent()) ?? '').replace(/[ \t\r\n]+/g, ' ').trim();
const quickRows = () => page.getByTestId('quick').locator('tbody tr');
const openCount = () => page.getByTestId('open-count');
const overviewLoads = () => tracked.apiRequests.filter((r) => LOAD.includes(r));

/** Opens the overview and waits until the figures of its load are on the page. */
async function openOverview() {
	const count = page.waitForResponse((r) => r.url().endsWith('/api/transactions/stats/unreviewed'));
	await page.goto(backend!.url('/dashboard'));
	const open = ((await (await count).json()) as { count: number }).count;
	await page.waitForFunction(
		(n) => document.querySelector('[data-testid="open-count"]')?.textContent?.trim() === String(n),
		open
	);
	await page.getByTestId('recent').locator('tbody tr').nth(7).waitFor();
	return open;
}

describe('overview page', () => {
	it('shows cash flow by scope with charts, the open count and the latest bookings', async () => {
		const open = await openOverview();
		// The sidebar asks for the accounts as well.
		expect(new Set(overviewLoads())).toEqual(new Set(LOAD));
		expect(open).toBeGreaterThan(20);
		expect(await openCount().evaluate((e) => getComputedStyle(e).color)).toBe(DANGER);
		expect(await text(page.locator('.ov-heading').first())).toBe(
			`Schnell kontieren — ${open} offen`
		);
		expect(await quickRows().count()).toBe(8);

		for (const scope of ['business', 'private']) {
			const entries = await api.get<CashflowEntry[]>(
				`/reports/cashflow-by-kind?scope=${scope}&days=90`
			);
			const card = page.locator(`.ov-scope[data-scope="${scope}"]`);
			const summary = cashflowSummary(entries);
			expect(await card.locator('.ov-cashflow dt').allTextContents()).toEqual([
				'Einnahmen',
				'Fixkosten',
				'Variabel',
				'Cashflow 90 T.'
			]);
			expect(await card.locator('.ov-cashflow dd').allTextContents()).toEqual([
				formatMoney(summary.income),
				`\u2212${formatMoney(summary.fixed)}`,
				`\u2212${formatMoney(summary.variable)}`,
				formatMoney(summary.cashflow)
			]);
			expect(await card.locator('.ov-fixed').evaluate((e) => getComputedStyle(e).color)).toBe(
				ORANGE
			);
			// The doughnut has been drawn into the canvas.
			const painted = await card.locator('canvas').evaluate((c: HTMLCanvasElement) =>
				c
					.getContext('2d')!
					.getImageData(0, 0, c.width, c.height)
					.data.some((v) => v !== 0)
			);
			expect(painted).toBe(true);
		}

		const recent = await api.get<Transaction[]>('/transactions?limit=8');
		const rows = page.getByTestId('recent').locator('tbody tr');
		for (const [i, booking] of recent.entries()) {
			expect(
				await rows
					.nth(i)
					.locator('td')
					.allTextContents()
					.then((t) => t.map((s) => s.trim()))
			).toEqual([booking.booking_date, booking.counterparty ?? '—', formatMoney(booking.amount)]);
		}
		expect(await text(page.locator('.ov-card').nth(1))).toBe('Cashflow Monat —');
		expect(tracked.pageErrors).toEqual([]);
	});

	it('categorises in the quick list, counts down and reloads it below five rows', async () => {
		const open = await openOverview();
		const [categories, accounts] = await Promise.all([
			api.get<Category[]>('/categories'),
			api.get<Account[]>('/accounts')
		]);
		const first = await api.get<Transaction[]>('/transactions?reviewed=false&limit=8');
		const quickLoads = () => tracked.apiRequests.filter((r) => r === QUICK).length;
		for (const [i, booking] of first.slice(0, 4).entries()) {
			const row = page.locator(`[data-testid="quick"] tr[data-tx-id="${booking.id}"]`);
			const offered = await row.locator('option').allTextContents();
			const eligible = eligibleCategories(booking, categories, accounts);
			expect(offered).toEqual(['— wählen —', ...eligible.map((c) => c.name)]);
			const patched = page.waitForResponse((r) => r.request().method() === 'PATCH');
			await row.locator('select').selectOption(String(eligible[0].id));
			expect((await patched).request().postDataJSON()).toEqual({
				category_id: eligible[0].id,
				reviewed: true
			});
			if (i < 3) {
				await row.waitFor({ state: 'detached' });
				expect(await quickRows().count()).toBe(7 - i);
			}
			await page.waitForFunction(
				(n) =>
					document.querySelector('[data-testid="open-count"]')?.textContent?.trim() === String(n),
				open - i - 1
			);
		}
		// The fourth left four rows: the list is loaded again, whole.
		await page.waitForFunction(
			() => document.querySelectorAll('[data-testid="quick"] tbody tr').length === 8
		);
		expect(quickLoads()).toBe(2);
		const ids = await quickRows().evaluateAll((rows) =>
			rows.map((r) => Number(r.getAttribute('data-tx-id')))
		);
		expect(ids).not.toContain(first[3].id);
		expect(await text(page.getByTestId('open-count'))).toBe(String(open - 4));
	});

	it('links into the two list modes and loads again when the account selection changes', async () => {
		await openOverview();
		await page.getByRole('link', { name: 'Alle →', exact: true }).click();
		await page.waitForURL('**/dashboard/transactions?filter=all');
		expect(
			await page.getByRole('button', { name: 'Alle', exact: true }).getAttribute('aria-pressed')
		).toBe('true');
		await page.goBack();
		await page.getByRole('link', { name: 'Alle anzeigen →' }).click();
		await page.waitForURL(/\/dashboard\/transactions$/);
		expect(
			await page.getByRole('button', { name: 'Zu kontieren' }).getAttribute('aria-pressed')
		).toBe('true');
		await page.goBack();
		await page.locator('.ov-open').waitFor();
		expect(await page.locator('.ov-open').getAttribute('href')).toBe('/dashboard/transactions');

		const loadsBefore = overviewLoads().length;
		const [account] = await api.get<Account[]>('/accounts');
		const reloaded = page.waitForResponse((r) => r.url().includes('scope=private&days=90'));
		await page.locator(`.account[data-account-id="${account.id}"] .account-main`).click();
		await reloaded;
		expect(overviewLoads().length).toBe(loadsBefore + LOAD.length);
	});
});
