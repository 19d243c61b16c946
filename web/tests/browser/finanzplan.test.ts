import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { formatMoney } from '../../src/lib/money';
import {
	intervalName,
	thirtyDayFigures,
	type RecurringPayment,
	type UpcomingPayment
} from '../../src/lib/recurring';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '8642';
const ACCENT = 'rgb(74, 222, 128)';
const DANGER = 'rgb(248, 113, 113)';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;
const dialogs: string[] = [];
let acceptDialogs = true;

// One page for the whole file: the cases follow one user's session, from detection to deletion.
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
	page.on('dialog', (dialog) => {
		dialogs.push(dialog.message());
		void (acceptDialogs ? dialog.accept() : dialog.dismiss());
	});
	await page.goto(backend.url('/dashboard/finanzplan'));
	await page.getByRole('heading', { name: 'Finanzplan', exact: true }).waitFor();
});

afterAll(async () => {
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

const panel = () => page.locator('section.plan-panel');
const form = () => page.locator('form.plan-panel');
/** The input or selector under a caption of the form. */
const field = (caption: string) =>
	form()
		.locator('label.field', { has: page.getByText(caption, { exact: true }) })
		.locator('input, select');
const upcomingTable = () => page.locator('table.card-table');
const row = (label: string) => upcomingTable().locator('tbody tr', { hasText: label });
const figures = () => page.locator('.plan-figure-value').allInnerTexts();
const colour = (index: number) =>
	page
		.locator('.plan-figure-value')
		.nth(index)
		.evaluate((e) => getComputedStyle(e).color);
const count = (prefix: string) => tracked.apiRequests.filter((r) => r.startsWith(prefix)).length;

async function waitForLoads(loads: number) {
	await expect
		.poll(() => count('GET /api/recurring/upcoming?days=90'))
		.toBeGreaterThanOrEqual(loads);
	await page.waitForLoadState('networkidle');
}

async function expectFigures() {
	const upcoming = await api.get<UpcomingPayment[]>('/recurring/upcoming?days=90');
	const expected = thirtyDayFigures(upcoming);
	await expect
		.poll(figures)
		.toEqual([expected.income, expected.expenses, expected.balance].map(formatMoney));
	expect(await colour(0)).toBe(ACCENT);
	expect(await colour(1)).toBe(DANGER);
	expect(await colour(2)).toBe(expected.balance < 0 ? DANGER : ACCENT);
}

describe('finance plan page', () => {
	it('starts empty with zero figures in the accent colour', async () => {
		await waitForLoads(1);
		expect(tracked.apiRequests).toEqual(
			expect.arrayContaining([
				'GET /api/recurring',
				'GET /api/categories',
				'GET /api/recurring/upcoming?days=90'
			])
		);
		expect(await figures()).toEqual([formatMoney(0), formatMoney(0), formatMoney(0)]);
		expect(await colour(2)).toBe(ACCENT);
		expect(await page.getByText('Keine fälligen Zahlungen.').count()).toBe(1);
	});

	it('detects patterns, imports all but the deselected one', async () => {
		await page.getByRole('button', { name: '🔍 Aus Buchungen erkennen' }).click();
		await panel().getByRole('heading', { name: 'Erkannte Muster — was importieren?' }).waitFor();
		expect(tracked.apiRequests).toContain('POST /api/recurring/detect?min_occurrences=2');
		const rows = panel().locator('tbody tr');
		const found = await rows.count();
		expect(found).toBeGreaterThanOrEqual(2);
		expect(await panel().locator('thead th').allInnerTexts()).toEqual([
			'',
			'Empfänger',
			'Betrag',
			'Intervall',
			'Nächste',
			'Treffer'
		]);
		expect(await rows.first().locator('td').last().innerText()).toMatch(/^\d+×$/);
		const boxes = panel().locator('tbody input[type=checkbox]');
		for (let i = 0; i < found; i++) expect(await boxes.nth(i).isChecked()).toBe(true);

		// The heading's box clears and sets all of them.
		await panel().getByLabel('Alle auswählen').uncheck();
		for (let i = 0; i < found; i++) expect(await boxes.nth(i).isChecked()).toBe(false);
		await panel().getByLabel('Alle auswählen').check();

		const skipped = await rows.first().locator('td').nth(1).innerText();
		const kept = await rows.locator('td:nth-child(2)').allInnerTexts();
		await boxes.first().uncheck();
		const importing = page.waitForRequest('**/api/recurring/from-detect');
		await panel().getByRole('button', { name: 'Auswahl importieren' }).click();
		const body = (await importing).postDataJSON() as Record<string, unknown>[];
		expect(body.map((c) => c.label)).toEqual(kept.slice(1));
		expect(Object.keys(body[0])).toEqual([
			'label',
			'amount',
			'next_due',
			'interval_days',
			'category_id'
		]);
		await expect
			.poll(() => dialogs.at(-1))
			.toBe(`${found - 1} wiederkehrende Zahlungen importiert.`);
		await panel().waitFor({ state: 'detached' });

		const stored = await api.get<RecurringPayment[]>('/recurring');
		expect(stored.map((p) => p.label).sort()).toEqual(kept.slice(1).sort());
		expect(stored.map((p) => p.label)).not.toContain(skipped);
	});

	it('lists the payments due in 90 days with the 30-day figures', async () => {
		const upcoming = await api.get<UpcomingPayment[]>('/recurring/upcoming?days=90');
		expect(upcoming.length).toBeGreaterThan(0);
		await expect.poll(() => upcomingTable().locator('tbody tr').count()).toBe(upcoming.length);
		const first = upcomingTable().locator('tbody tr').first().locator('td');
		expect((await first.nth(0).innerText()).split('\n').map((s) => s.trim())).toEqual([
			upcoming[0].next_due,
			`in ${upcoming[0].days_until} T.`
		]);
		expect(await first.nth(1).innerText()).toBe(upcoming[0].label);
		expect(await first.nth(2).innerText()).toBe(intervalName(upcoming[0].interval_days));
		expect(await first.nth(3).innerText()).toBe(formatMoney(upcoming[0].amount));
		await expectFigures();
	});

	it('edits a payment from its row, refusing three decimals', async () => {
		const [due] = await api.get<UpcomingPayment[]>('/recurring/upcoming?days=90');
		const payment = (await api.get<RecurringPayment[]>('/recurring')).find((p) => p.id === due.id)!;
		await row(payment.label)
			.first()
			.getByRole('button', { name: `${payment.label} bearbeiten` })
			.click();
		await form().getByRole('heading', { name: 'Bearbeiten' }).waitFor();
		expect(await field('Bezeichnung').inputValue()).toBe(payment.label);
		expect(Number(await field('Betrag (negativ für Ausgabe)').inputValue())).toBe(payment.amount);
		expect(await field('Nächste Fälligkeit').inputValue()).toBe(payment.next_due);

		await field('Betrag (negativ für Ausgabe)').fill('-12.345');
		await form().getByRole('button', { name: 'Speichern' }).click();
		expect(
			await field('Betrag (negativ für Ausgabe)').evaluate(
				(e: HTMLInputElement) => e.validity.stepMismatch
			)
		).toBe(true);
		expect(count('PUT /api/recurring/')).toBe(0);

		await field('Bezeichnung').fill('Miete Büro');
		await field('Betrag (negativ für Ausgabe)').fill('-1234.5');
		await field('Intervall').selectOption('90');
		await form().getByRole('button', { name: 'Speichern' }).click();
		await form().waitFor({ state: 'detached' });
		expect(tracked.apiRequests).toContain(`PUT /api/recurring/${payment.id}`);
		const changed = (await api.get<RecurringPayment[]>('/recurring')).find(
			(p) => p.id === payment.id
		);
		expect(changed).toMatchObject({ label: 'Miete Büro', amount: -1234.5, interval_days: 90 });
		await expect.poll(() => row('Miete Büro').count()).toBeGreaterThan(0);
		expect(await row('Miete Büro').first().locator('td').nth(2).innerText()).toBe('quartalsweise');
		await expectFigures();
	});

	it('keeps an unnamed interval and fills "+ Neu" after a cancelled edit', async () => {
		await api.post('/recurring', {
			label: 'Zweiwöchentlich',
			amount: 50,
			next_due: new Date().toISOString().slice(0, 10),
			interval_days: 14,
			category_id: null
		});
		await page.reload();
		await row('Zweiwöchentlich').first().waitFor();
		expect(await row('Zweiwöchentlich').first().locator('td').nth(2).innerText()).toBe(
			'alle 14 Tage'
		);
		await row('Zweiwöchentlich')
			.first()
			.getByRole('button', { name: 'Zweiwöchentlich bearbeiten' })
			.click();
		expect(await field('Intervall').evaluate((e: HTMLSelectElement) => e.selectedIndex)).toBe(-1);
		expect(await field('Intervall').locator('option').allInnerTexts()).toEqual([
			'monatlich',
			'alle 2 Monate',
			'quartalsweise',
			'halbjährlich',
			'jährlich'
		]);
		await form().getByRole('button', { name: 'Abbrechen' }).click();
		await form().waitFor({ state: 'detached' });

		await page.getByRole('button', { name: '+ Neu' }).click();
		await form().getByRole('heading', { name: 'Neue Wiederkehrende Zahlung' }).waitFor();
		expect(await field('Bezeichnung').inputValue()).toBe('Zweiwöchentlich');
		await field('Bezeichnung').fill('Zweiwöchentlich Kopie');
		const saved = page.waitForRequest(
			(r) => r.method() === 'POST' && new URL(r.url()).pathname === '/api/recurring'
		);
		await form().getByRole('button', { name: 'Anlegen' }).click();
		expect((await saved).postDataJSON()).toMatchObject({
			label: 'Zweiwöchentlich Kopie',
			amount: 50,
			interval_days: 14,
			category_id: null
		});
		await form().waitFor({ state: 'detached' });
		await row('Zweiwöchentlich Kopie').first().waitFor();
	});

	it('deletes a payment after the confirmation', async () => {
		const target = row('Zweiwöchentlich Kopie').first();
		acceptDialogs = false;
		await target.getByRole('button', { name: 'Zweiwöchentlich Kopie löschen' }).click();
		expect(dialogs.at(-1)).toBe('"Zweiwöchentlich Kopie" löschen?');
		expect(count('DELETE')).toBe(0);
		acceptDialogs = true;
		await target.getByRole('button', { name: 'Zweiwöchentlich Kopie löschen' }).click();
		await expect.poll(() => row('Zweiwöchentlich Kopie').count()).toBe(0);
		const labels = (await api.get<RecurringPayment[]>('/recurring')).map((p) => p.label);
		expect(labels).not.toContain('Zweiwöchentlich Kopie');
		expect(labels).toContain('Zweiwöchentlich');
		expect(tracked.pageErrors).toEqual([]);
	});
});
