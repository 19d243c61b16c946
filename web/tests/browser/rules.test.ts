import type { BrowserContext, Dialog, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Category, Transaction } from '../../src/lib/bookings';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '8642';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;
let categories: Category[];

beforeAll(async () => {
	backend = await Backend.start({ demoBank: true });
	browser = await Browser.launch();
	const setup = await browser.newContext();
	const setupApi = Api.of(setup, backend);
	await setupApi.setUp(PIN);
	await setupApi.login(PIN);
	await setupApi.addDemoBank('VR Bank Westküste', 'anna');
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

const text = async (l: Locator) =>
	((await l.textContent()) ?? '').replace(/[ \t\r\n]+/g, ' ').trim();
const form = () => page.locator('form.rules-form');
const preview = () => page.getByTestId('preview');
const tests = () => tracked.apiRequests.filter((r) => r === 'POST /api/rules/test');

function nextDialog(answer: 'accept' | 'dismiss'): Promise<string> {
	return new Promise((resolve) => {
		page.once('dialog', (dialog: Dialog) => {
			resolve(dialog.message());
			void (answer === 'accept' ? dialog.accept() : dialog.dismiss());
		});
	});
}

function testAnswer() {
	return page.waitForResponse((r) => r.url().endsWith('/api/rules/test'));
}

async function openRules() {
	const loaded = page.waitForResponse((r) => r.url().endsWith('/api/rules'));
	await page.goto(backend!.url('/dashboard/rules'));
	await loaded;
}

describe('rules page', () => {
	it('writes a rule with the live preview, applies, edits and deletes it', async () => {
		await openRules();
		expect(await text(page.locator('.card.muted'))).toBe(
			'Keine Regeln. Lege eine an oder erstelle eine aus einer Buchung heraus (Rechtsklick auf der Buchungsliste — geplant).'
		);
		await page.getByRole('button', { name: '+ Neue Regel' }).click();
		expect(await text(form().locator('h2'))).toBe('Neue Regel');
		const options = await form().getByLabel('Kategorie').locator('option').allTextContents();
		expect(options[0]).toBe(`${categories[0].name} (E)`);
		expect(options).toContain('Lebensmittel (A)');
		expect(options).toContain('Umbuchung (∞)');
		expect(await form().getByLabel('Unkontierte').isChecked()).toBe(true);

		// The preview waits for the typing to stop, then asks once.
		let answered = testAnswer();
		await form().getByPlaceholder('z.B. STROMIO').fill('rewe');
		let response = await answered;
		expect(tests()).toHaveLength(1);
		expect(response.request().postDataJSON()).toEqual({
			pattern: 'rewe',
			field: 'counterparty',
			scope: 'unreviewed'
		});
		const { count } = (await response.json()) as { count: number };
		expect(count).toBeGreaterThan(10);
		await preview().getByText(`${count} Buchungen würden matchen`).waitFor();
		const lines = await preview().locator('li').allTextContents();
		expect(lines).toHaveLength(11);
		expect(lines[0]).toMatch(/^· \d{4}-\d\d-\d\d — REWE Markt \(-\d+\.\d\d €\)$/);
		expect(lines[10]).toBe(`… und ${count - 10} weitere`);

		// A change of the apply mode asks again with its scope.
		answered = testAnswer();
		await form().getByLabel('Alle (überschreibt)').check();
		expect((await answered).request().postDataJSON()).toMatchObject({ scope: 'all' });

		// Only spaces: the preview goes, nothing is asked.
		const before = tests().length;
		await form().getByPlaceholder('z.B. STROMIO').fill('   ');
		await preview().waitFor({ state: 'detached' });
		// Longer than the typing delay: a test would have been sent by now.
		await page.waitForTimeout(400);
		expect(tests()).toHaveLength(before);

		// A pattern the service refuses keeps the form open with the reason.
		await form().getByRole('button', { name: 'Anlegen' }).click();
		await form().locator('.form-error').waitFor();
		expect(await text(form().locator('.form-error'))).not.toBe('');
		expect(await form().isVisible()).toBe(true);

		await form().getByPlaceholder('z.B. STROMIO').fill('rewe');
		await form().getByLabel('Unkontierte').check();
		const groceries = categories.find((c) => c.name === 'Lebensmittel')!;
		await form().getByLabel('Kategorie').selectOption(String(groceries.id));
		const created = page.waitForResponse((r) => r.url().includes('/api/rules?apply_to='));
		await form().getByRole('button', { name: 'Anlegen' }).click();
		response = await created;
		expect(response.url()).toMatch(/apply_to=unreviewed$/);
		const ruleId = ((await response.json()) as { id: number }).id;
		expect(response.request().postDataJSON()).toEqual({
			pattern: 'rewe',
			field: 'counterparty',
			category_id: groceries.id,
			priority: 100
		});
		await form().waitFor({ state: 'detached' });
		const row = page.locator('.rules-table tbody tr');
		await row.first().waitFor();
		expect(
			await row
				.locator('td')
				.allTextContents()
				.then((t) => t.slice(0, 4).map((s) => s.trim()))
		).toEqual(['100', 'Empfänger', 'rewe', 'Lebensmittel']);
		const rewe = (await api.get<Transaction[]>('/transactions?q=REWE&limit=1000')).filter(
			(t) => t.counterparty === 'REWE Markt'
		);
		expect(rewe.length).toBeGreaterThan(0);
		expect(rewe.every((t) => t.category_id === groceries.id && t.reviewed)).toBe(true);

		// Applying to the open bookings: one was un-categorised meanwhile.
		await api.call('PATCH', `/transactions/${rewe[0].id}`, { category_id: null, reviewed: false });
		const message = nextDialog('accept');
		await row.getByRole('button', { name: 'Anwenden (unkont.)' }).click();
		expect(await message).toBe('1 Buchungen zugewiesen.');
		expect(tracked.apiRequests).toContain(`POST /api/rules/${ruleId}/apply?scope=unreviewed`);

		// Editing: the form starts with "Nur zukünftige" and previews the open bookings at once.
		answered = testAnswer();
		await row.getByTitle('Bearbeiten').click();
		expect((await answered).request().postDataJSON()).toEqual({
			pattern: 'rewe',
			field: 'counterparty',
			scope: 'unreviewed'
		});
		expect(await text(form().locator('h2'))).toBe('Regel bearbeiten');
		expect(await form().getByLabel('Nur zukünftige').isChecked()).toBe(true);
		await preview().getByText('0 Buchungen würden matchen').waitFor();
		await form().getByLabel('Priorität (kleiner = wichtiger)').fill('5');
		const saved = page.waitForResponse((r) => r.request().method() === 'PUT');
		await form().getByRole('button', { name: 'Speichern' }).click();
		expect((await saved).request().postDataJSON()).toMatchObject({ priority: 5 });
		await form().waitFor({ state: 'detached' });
		await page.locator('.rules-table td', { hasText: /^5$/ }).waitFor();
		// "Nur zukünftige": the PUT only, no further apply call.
		expect(tracked.apiRequests.filter((r) => r.includes('/apply?'))).toHaveLength(1);

		// Deleting asks first.
		let prompt = nextDialog('dismiss');
		await row.getByTitle('Löschen').click();
		expect(await prompt).toBe('Regel "rewe" löschen?');
		prompt = nextDialog('accept');
		await row.getByTitle('Löschen').click();
		await prompt;
		await page.locator('.card.muted', { hasText: 'Keine Regeln.' }).waitFor();
		expect(await api.get<unknown[]>('/rules')).toEqual([]);
		expect(tracked.pageErrors).toEqual([]);
	});

	it('detects internal transfers, which show "↔" on both bookings', async () => {
		await openRules();
		const message = nextDialog('accept');
		await page.getByRole('button', { name: '↔ Gegenbuchungen erkennen' }).click();
		const paired = Number(
			(await message).match(/^(\d+) interne Umbuchungen erkannt und verknüpft\.$/)?.[1]
		);
		expect(paired).toBeGreaterThan(0);

		const recent = await api.get<Transaction[]>('/transactions?limit=1000');
		const byId = new Map(recent.map((t) => [t.id, t]));
		const out = recent.find(
			(t) => t.related_tx_id !== null && Number(t.amount) < 0 && byId.has(t.related_tx_id)
		)!;
		const counter = byId.get(out.related_tx_id!)!;
		expect(counter.related_tx_id).toBe(out.id);

		await page.goto(backend!.url('/dashboard/transactions?filter=all'));
		await page.getByLabel('Zeitraum').selectOption('all');
		for (const booking of [out, counter]) {
			const mark = page.locator(`tr[data-tx-id="${booking.id}"] .tx-transfer`);
			await mark.waitFor();
			expect(await mark.textContent()).toBe('↔');
			expect(await mark.getAttribute('title')).toBe('Interne Umbuchung');
		}
	});
});
