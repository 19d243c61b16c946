import type { BrowserContext, Locator, Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Account } from '../../src/lib/types';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '9182';
const YEAR = new Date().getFullYear();
const MUTED = 'rgb(136, 153, 170)';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;

beforeAll(async () => {
	backend = await Backend.start({ demoBank: true });
	browser = await Browser.launch();
	context = await browser.newContext();
	api = Api.of(context, backend);
	await api.setUp(PIN);
	await api.login(PIN);
	await api.addDemoBank('VR Bank Westküste', 'anna');
	tracked = await openPage(context);
	page = tracked.page;
	// A step that hangs fails with its locator rather than as a timed-out test.
	page.setDefaultTimeout(10_000);
	await page.goto(backend.url('/dashboard/statistics'));
	await page.getByRole('heading', { name: 'Auswertung', exact: true }).waitFor();
	await drawnAfter(0);
});

afterAll(async () => {
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

const drawnCount = async () => Number(await page.locator('.statistics').getAttribute('data-drawn'));
/** Waits until the page has drawn a load after the given one. */
async function drawnAfter(count: number) {
	await page.waitForFunction(
		(c) => Number(document.querySelector('.statistics')?.getAttribute('data-drawn')) > c,
		count
	);
}
/** The report calls made since the given index, without their common prefix. */
const reportCalls = (since: number) =>
	tracked.apiRequests.slice(since).filter((r) => r.startsWith('GET /api/reports/'));
const exportLink = () => page.getByRole('link', { name: '⬇ DATEV-CSV' });
const captions = () => page.locator('.stats-grid .section-caption').allInnerTexts();

/** Runs an action that reloads the reports and answers the four calls it made. */
async function reload(action: () => Promise<void>): Promise<string[]> {
	const before = await drawnCount();
	const since = tracked.apiRequests.length;
	await action();
	await drawnAfter(before);
	return reportCalls(since);
}

/** Whether the canvas has any painted pixel; charts animate, so this is polled. */
const painted = (canvas: Locator) =>
	canvas.evaluate((c: HTMLCanvasElement) => {
		const { data } = c.getContext('2d')!.getImageData(0, 0, c.width, c.height);
		for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) return true;
		return false;
	});

describe('statistics page', () => {
	it('loads the four reports and draws the three charts', async () => {
		expect(reportCalls(0).slice(0, 4)).toEqual([
			`GET /api/reports/monthly-summary?year=${YEAR}`,
			'GET /api/reports/category-breakdown?direction=out',
			`GET /api/reports/year-matrix?year=${YEAR}&direction=out`,
			'GET /api/reports/balance-history?days=180'
		]);
		expect(await captions()).toEqual([
			`MONATSVERGLEICH ${YEAR}`,
			'TOP-KATEGORIEN AUSGABEN (90 TAGE)',
			'VERLAUF GESAMT-GUTHABEN',
			`JAHRESAUSWERTUNG ${YEAR} — AUSGABEN JE KATEGORIE`
		]);
		const canvases = page.locator('.chart-box canvas');
		expect(await canvases.count()).toBe(3);
		for (let i = 0; i < 3; i++) await expect.poll(() => painted(canvases.nth(i))).toBe(true);
		expect(await exportLink().getAttribute('href')).toBe(
			`/api/export/datev?year=${YEAR}&scope=both`
		);
		expect(await exportLink().getAttribute('download')).toBe('');
		expect(await page.getByLabel('Jahr').locator('option').allInnerTexts()).toEqual([
			'2024',
			'2025',
			'2026',
			'2027'
		]);
		expect(await page.getByLabel('Zeitraum').inputValue()).toBe('180');
		expect(await page.locator('.year-table tbody tr').count()).toBeGreaterThan(0);
		expect(await page.locator('.category-totals li').count()).toBeGreaterThan(0);
	});

	it('reloads all four reports on each filter', async () => {
		expect(
			await reload(() =>
				page
					.getByLabel('Bereich')
					.selectOption('business')
					.then(() => {})
			)
		).toEqual([
			`GET /api/reports/monthly-summary?scope=business&year=${YEAR}`,
			'GET /api/reports/category-breakdown?scope=business&direction=out',
			`GET /api/reports/year-matrix?scope=business&year=${YEAR}&direction=out`,
			'GET /api/reports/balance-history?scope=business&days=180'
		]);
		expect(await exportLink().getAttribute('href')).toBe(
			`/api/export/datev?year=${YEAR}&scope=business`
		);

		const calls = await reload(() =>
			page
				.getByLabel('Richtung')
				.selectOption('in')
				.then(() => {})
		);
		expect(calls).toHaveLength(4);
		expect(calls[1]).toBe('GET /api/reports/category-breakdown?scope=business&direction=in');
		expect((await captions())[1]).toBe('TOP-KATEGORIEN EINNAHMEN (90 TAGE)');
		expect((await captions())[3]).toBe(`JAHRESAUSWERTUNG ${YEAR} — EINNAHMEN JE KATEGORIE`);
		expect(await exportLink().getAttribute('href')).toBe(
			`/api/export/datev?year=${YEAR}&scope=business`
		);

		expect(
			await reload(() =>
				page
					.getByLabel('Jahr')
					.selectOption('2025')
					.then(() => {})
			)
		).toEqual([
			'GET /api/reports/monthly-summary?scope=business&year=2025',
			'GET /api/reports/category-breakdown?scope=business&direction=in',
			'GET /api/reports/year-matrix?scope=business&year=2025&direction=in',
			'GET /api/reports/balance-history?scope=business&days=180'
		]);
		expect((await captions())[0]).toBe('MONATSVERGLEICH 2025');
		expect(await exportLink().getAttribute('href')).toBe(
			'/api/export/datev?year=2025&scope=business'
		);

		const spanCalls = await reload(() =>
			page
				.getByLabel('Zeitraum')
				.selectOption('730')
				.then(() => {})
		);
		expect(spanCalls).toHaveLength(4);
		expect(spanCalls[3]).toBe('GET /api/reports/balance-history?scope=business&days=730');

		await reload(() =>
			page
				.getByLabel('Bereich')
				.selectOption('both')
				.then(() => {})
		);
		await reload(() =>
			page
				.getByLabel('Richtung')
				.selectOption('out')
				.then(() => {})
		);
		await reload(() =>
			page
				.getByLabel('Jahr')
				.selectOption(String(YEAR))
				.then(() => {})
		);
	});

	it('follows the account selection of the sidebar, but the export does not', async () => {
		const accounts = await api.get<Account[]>('/accounts');
		const [first, second] = accounts;
		const rowOf = (a: Account) => page.locator(`.account[data-account-id="${a.id}"] .account-main`);
		const calls = await reload(() => rowOf(first).click());
		expect(calls[0]).toBe(`GET /api/reports/monthly-summary?account_ids=${first.id}&year=${YEAR}`);
		const both = await reload(() => rowOf(second).click({ modifiers: ['Control'] }));
		expect(both[3]).toBe(
			`GET /api/reports/balance-history?account_ids=${first.id}&account_ids=${second.id}&days=730`
		);
		expect(await exportLink().getAttribute('href')).toBe(
			`/api/export/datev?year=${YEAR}&scope=both`
		);
		await reload(() => page.getByRole('button', { name: 'Auswahl aufheben' }).click());
	});

	it('downloads the accounting export', async () => {
		const download = page.waitForEvent('download');
		await exportLink().click();
		const file = await download;
		// The file keeps the name the service gives it.
		expect(file.suggestedFilename()).toMatch(new RegExp(`^EXTF_.*_${YEAR}_.*\\.csv$`));
		const firstLine = readFileSync(await file.path(), 'latin1').split(/\r?\n/)[0];
		expect(firstLine.startsWith('"EXTF"')).toBe(true);
	});

	it('shows twelve categories, grey without colour, and muted empty months', async () => {
		const breakdown = Array.from({ length: 13 }, (_, i) => ({
			name: `Kategorie ${i + 1}`,
			total: 1300.4 - i * 100,
			color: i === 0 ? null : '#3b82f6',
			count: 13 - i
		}));
		await page.route('**/api/reports/category-breakdown?**', (route) =>
			route.fulfill({ json: breakdown })
		);
		await page.route('**/api/reports/year-matrix?**', (route) =>
			route.fulfill({
				json: {
					categories: [
						{ name: 'Miete', color: '#ff0000', months: { '01': 1200, '02': 0 }, total: 1200.6 }
					]
				}
			})
		);
		await reload(() =>
			page
				.getByLabel('Zeitraum')
				.selectOption('30')
				.then(() => {})
		);
		const items = page.locator('.category-totals li');
		expect(await items.count()).toBe(12);
		expect(await items.first().innerText()).toMatch(/Kategorie 1\s+1\.300\s€ · 13/);
		expect(
			await items
				.first()
				.locator('.color-swatch')
				.evaluate((e) => getComputedStyle(e).backgroundColor)
		).toBe('rgba(0, 0, 0, 0)');
		const cells = page.locator('.year-table tbody tr').first().locator('td');
		expect(await page.locator('.year-table thead th').allInnerTexts()).toEqual([
			'Kategorie',
			...['Jan', 'Feb', 'Mär', 'Apr', 'Mai', 'Jun', 'Jul', 'Aug', 'Sep', 'Okt', 'Nov', 'Dez'],
			'Gesamt'
		]);
		expect(await cells.nth(1).innerText()).toBe('1.200\u00a0€');
		for (const month of [2, 3, 12]) {
			expect(await cells.nth(month).innerText()).toBe('—');
			expect(await cells.nth(month).evaluate((e) => getComputedStyle(e).color)).toBe(MUTED);
		}
		expect(await cells.nth(13).innerText()).toBe('1.201\u00a0€');

		// A failing report leaves everything as it was.
		await page.unroute('**/api/reports/year-matrix?**');
		await page.route('**/api/reports/year-matrix?**', (route) =>
			route.fulfill({ status: 500, json: { detail: 'kaputt' } })
		);
		const before = await drawnCount();
		const failed = page.waitForResponse(
			(r) => r.url().includes('/year-matrix?') && r.status() === 500
		);
		await page.getByLabel('Zeitraum').selectOption('90');
		await failed;
		await page.waitForLoadState('networkidle');
		expect(await drawnCount()).toBe(before);
		expect(await items.count()).toBe(12);
		expect(await cells.nth(1).innerText()).toBe('1.200\u00a0€');
		await page.unroute('**/api/reports/year-matrix?**');
		await page.unroute('**/api/reports/category-breakdown?**');
		expect(tracked.pageErrors).toEqual([]);
	});
});
