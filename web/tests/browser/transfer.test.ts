import type { BrowserContext, Locator, Page, Request, Route } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '1357';
const ACCENT = 'rgb(74, 222, 128)';
const DANGER = 'rgb(248, 113, 113)';
const IBAN = 'DE89370400440532013000';
const NAME = 'Max Mustermann';
const PURPOSE = 'Rechnung 2026-001';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;

interface Account {
	id: number;
	label: string;
	iban: string | null;
	balance: number | string;
}

beforeAll(async () => {
	// The simulated bank waits a few seconds for the approval, long enough to cancel.
	backend = await Backend.start({ demoBank: true, demoBankDelay: 4 });
	browser = await Browser.launch();
	context = await browser.newContext();
	api = Api.of(context, backend);
	await api.setUp(PIN);
	await api.login(PIN);
	await api.addDemoBank('VR Bank Westküste', 'anna');
	tracked = await openPage(context);
	page = tracked.page;
});

afterAll(async () => {
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

beforeEach(async () => {
	await page.unrouteAll({ behavior: 'wait' });
	await page.route('**/*', (route) =>
		new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort()
	);
	await page.goto(backend!.url('/dashboard/transfer'));
	await page.getByRole('heading', { name: 'Überweisung', exact: true }).waitFor();
	await page.locator('form select option').first().waitFor({ state: 'attached' });
});

const field = (label: string) => page.getByLabel(label, { exact: true });
const button = (name: string) => page.getByRole('button', { name, exact: true });
const color = (l: Locator) => l.evaluate((e) => getComputedStyle(e).color);
const heading = () => page.locator('.transfer h2');
const protocol = () => page.locator('details.transfer-protocol');

async function fill(iban = IBAN, amount = '12,5') {
	await field('Empfänger-IBAN').fill(iban);
	await field('Empfänger-Name').fill(NAME);
	await field('Betrag (EUR)').fill(amount);
	await field('Verwendungszweck').fill(PURPOSE);
}

/** The request that `action` makes to the API path, once it has been answered. */
async function requestOf(method: string, path: RegExp, action: () => Promise<void>) {
	const sent = page.waitForRequest(
		(r: Request) => r.method() === method && path.test(new URL(r.url()).pathname)
	);
	await action();
	const request = await sent;
	await request.response();
	return request;
}

async function toConfirmation() {
	await button('Weiter →').click();
	await page.getByText('Bitte prüfen Sie die Daten').waitFor();
}

describe('transfer page', () => {
	it('offers every account and limits the fields', async () => {
		const accounts = await api.get<Account[]>('/accounts');
		const options = await page.locator('form select option').allInnerTexts();
		expect(options).toEqual(
			accounts.map((a) => `${a.label} (${a.iban ?? ''}) — ${Number(a.balance).toFixed(2)} EUR`)
		);
		expect(options.every((o) => /-?\d+\.\d\d EUR$/.test(o))).toBe(true);
		expect(await page.locator('form select').inputValue()).toBe(String(accounts[0].id));
		const limits = await Promise.all(
			['Empfänger-IBAN', 'Empfänger-Name', 'Betrag (EUR)', 'Verwendungszweck'].map(async (l) => [
				await field(l).getAttribute('maxlength'),
				await field(l).getAttribute('placeholder')
			])
		);
		expect(limits).toEqual([
			['40', 'DE89 3704 0044 0532 0130 00'],
			['70', 'Max Mustermann'],
			[null, '0,00'],
			['140', 'Rechnung 2026-001']
		]);
		await page.getByText('0/140 Zeichen').waitFor();
		await field('Verwendungszweck').fill(PURPOSE);
		await page.getByText('17/140 Zeichen').waitFor();
		await field('Verwendungszweck').pressSequentially('x'.repeat(130));
		expect((await field('Verwendungszweck').inputValue()).length).toBe(140);
		await page.getByText('140/140 Zeichen').waitFor();
	});

	it('shows the refusal of a bad IBAN in the form', async () => {
		await fill('DE00 1234');
		const request = await requestOf('POST', /^\/api\/transfer\/validate$/, () =>
			button('Weiter →').click()
		);
		const accounts = await api.get<Account[]>('/accounts');
		expect(request.postDataJSON()).toEqual({
			account_id: accounts[0].id,
			recipient_iban: 'DE00 1234',
			recipient_name: NAME,
			amount: '12,5',
			purpose: PURPOSE
		});
		const box = page.getByRole('alert');
		await box.waitFor();
		const lines = await box.locator('p').allInnerTexts();
		expect(lines.length).toBeGreaterThan(0);
		expect(lines.every((l) => l.startsWith('• '))).toBe(true);
		expect(lines.join(' ')).toContain('IBAN');
		expect(await color(box.locator('p').first())).toBe(DANGER);
		expect(await field('Empfänger-IBAN').inputValue()).toBe('DE00 1234');
		expect(await button('Weiter →').isEnabled()).toBe(true);
	});

	it('sends a transfer from the form to success with its protocol', async () => {
		const [account] = await api.get<Account[]>('/accounts');
		await fill();
		await toConfirmation();
		const summary = await page
			.locator('.transfer-summary')
			.evaluate((dl) => [...dl.children].map((c) => c.textContent?.trim()));
		expect(summary).toEqual([
			'Von:',
			`${account.label} (${account.iban})`,
			'An:',
			'DE89 3704 0044 0532 0130 00',
			'Name:',
			NAME,
			'Betrag:',
			'12,50 EUR',
			'Zweck:',
			PURPOSE
		]);
		expect(await page.locator('.notice-warning').innerText()).toBe(
			'⚠ Nach dem Absenden wird die Bank kontaktiert. Sie müssen die Überweisung anschließend in Ihrer Banking-App (SecureGo Plus) freigeben.'
		);
		// Back to the form and forward again: nothing typed is lost.
		await button('← Zurück').click();
		expect(await field('Betrag (EUR)').inputValue()).toBe('12,5');
		expect(await field('Verwendungszweck').inputValue()).toBe(PURPOSE);
		await toConfirmation();

		await button('Überweisung absenden').click();
		await page.getByText('Warte auf TAN-Freigabe').waitFor();
		expect(await page.locator('.transfer-badge').innerText()).toBe('📱');
		expect(
			await page
				.getByText('Bitte öffnen Sie Ihre VR-BankingApp und geben Sie die Überweisung frei.')
				.count()
		).toBe(1);
		expect(await page.locator('.transfer-facts').innerText()).toContain('Betrag: 12,50 EUR');

		await page.getByText('Überweisung erfolgreich').waitFor({ timeout: 20_000 });
		expect(await page.locator('.transfer-result p').innerText()).toBe(`12,50 EUR an ${NAME}`);
		const summaryLine = protocol().locator('summary');
		expect(await summaryLine.innerText()).toMatch(/^Protokoll \(\d+ Schritte\)$/);
		expect(await protocol().getAttribute('open')).toBe(null);
		await summaryLine.click();
		const times = await protocol()
			.locator('.transfer-protocol-line span:first-child')
			.allInnerTexts();
		expect(times.length).toBeGreaterThan(0);
		expect(times.every((t) => /^\d\d:\d\d:\d\d$/.test(t))).toBe(true);

		await button('Neue Überweisung').click();
		for (const l of ['Empfänger-IBAN', 'Empfänger-Name', 'Betrag (EUR)', 'Verwendungszweck']) {
			expect(await field(l).inputValue()).toBe('');
		}
		expect(await page.locator('form select').inputValue()).toBe(String(account.id));
	});

	it('ends a cancelled transfer in "Abgebrochen" and stops asking when the page is left', async () => {
		await fill('DE89 3704 0044 0532 0130 00', '5');
		await toConfirmation();
		await button('Überweisung absenden').click();
		await page.getByText('Warte auf TAN-Freigabe').waitFor();
		const cancel = await requestOf('POST', /^\/api\/transfer\/[^/]+\/cancel$/, () =>
			button('Abbrechen').click()
		);
		expect((await cancel.response())?.ok()).toBe(true);
		await page.getByRole('heading', { name: 'Abgebrochen' }).waitFor();
		expect(await color(heading())).toBe(DANGER);
		expect(await protocol().getAttribute('open')).toBe('');
		expect(await protocol().locator('summary').innerText()).toMatch(
			/^Protokoll \(\d+ Schritte\) — zur Fehleranalyse$/
		);
		expect(await button('Protokoll aktualisieren').count()).toBe(1);
		await requestOf('GET', /^\/api\/transfer\/[^/]+\/protocol$/, () =>
			button('Protokoll aktualisieren').click()
		);
		await button('Zurück zum Formular').click();
		for (const l of ['Empfänger-IBAN', 'Empfänger-Name', 'Betrag (EUR)', 'Verwendungszweck']) {
			expect(await field(l).inputValue()).toBe('');
		}

		// A transfer left waiting: the page stops polling once it is left.
		await fill();
		await toConfirmation();
		await button('Überweisung absenden').click();
		await page.getByText('Warte auf TAN-Freigabe').waitFor();
		await page.getByRole('link', { name: /Banken/ }).click();
		await page.getByRole('heading', { name: 'Banken' }).waitFor();
		const polls = () => tracked.apiRequests.filter((r) => r.endsWith('/status')).length;
		const left = polls();
		await page.waitForTimeout(4500);
		expect(polls()).toBe(left);
	});

	it('shows a failed start without protocol', async () => {
		await fill();
		await toConfirmation();
		// The access goes away between the check and the start; its accounts stay.
		const [bank] = await api.get<{ id: number }[]>('/banks');
		await api.call('DELETE', `/banks/${bank.id}`);
		const start = await requestOf('POST', /^\/api\/transfer\/initiate$/, () =>
			button('Überweisung absenden').click()
		);
		const answer = await start.response();
		expect(answer?.ok()).toBe(false);
		const { detail } = (await answer?.json()) as { detail: string };
		await page.getByRole('heading', { name: 'Fehler' }).waitFor();
		expect(await color(heading())).toBe(DANGER);
		expect(await page.locator('.transfer-result p').innerText()).toBe(detail);
		expect(await protocol().count()).toBe(0);
		expect(await button('Protokoll aktualisieren').count()).toBe(0);
		expect(await button('Zurück zum Formular').count()).toBe(1);
	});

	it('shows unknown statuses as delivered and colours error steps only in the error view', async () => {
		const statuses = [
			{ status: 'bei_der_bank', amount: '7.5', recipient_name: 'Erika', recipient_iban: 'DE02' },
			{ status: 'failed', message: 'Konto gesperrt' },
			{ status: 'completed', amount: '7.5', recipient_name: 'Erika' }
		];
		let current = statuses[0];
		const entries = [
			{ ts: '2026-12-16T08:00:01.5+00:00', step: 'START', detail: 'angelegt' },
			{ ts: '2026-12-16T08:00:02.5+00:00', step: 'FEHLER', detail: 'Konto gesperrt' }
		];
		await page.route('**/api/transfer/validate', (r) => r.fulfill({ json: { valid: true } }));
		await page.route('**/api/transfer/initiate', (r) => r.fulfill({ json: { id: 77 } }));
		await page.route('**/api/transfer/77/status', (r: Route) => r.fulfill({ json: current }));
		await page.route('**/api/transfer/77/protocol', (r) =>
			r.fulfill({ json: { protocol: entries } })
		);
		await fill('de89 3704', '7,5');
		await toConfirmation();
		expect(await page.locator('.transfer-summary dd').nth(1).innerText()).toBe('de89 3704');
		await button('Überweisung absenden').click();
		await page.getByRole('heading', { name: 'bei_der_bank' }).waitFor();
		expect(await page.locator('.transfer-badge').innerText()).toBe('⏳');
		expect(await page.locator('.transfer-facts p').allInnerTexts()).toEqual([
			'Betrag: 7,50 EUR',
			'An: Erika',
			'IBAN: DE02'
		]);

		current = statuses[1];
		await page.getByRole('heading', { name: 'Fehler' }).waitFor();
		expect(await page.locator('.transfer-result p').innerText()).toBe('Konto gesperrt');
		const steps = protocol().locator('.transfer-protocol-line span:nth-child(2)');
		expect(await steps.allInnerTexts()).toEqual(['[START]', '[FEHLER]']);
		expect([await color(steps.nth(0)), await color(steps.nth(1))]).toEqual([ACCENT, DANGER]);
		expect(
			await protocol().locator('.transfer-protocol-line span:first-child').allInnerTexts()
		).toEqual(['08:00:01', '08:00:02']);

		await button('Zurück zum Formular').click();
		current = statuses[2];
		await fill('de89 3704', '7,5');
		await toConfirmation();
		await button('Überweisung absenden').click();
		await page.getByText('Überweisung erfolgreich').waitFor();
		await protocol().locator('summary').click();
		expect(await color(steps.nth(1))).toBe(ACCENT);
		expect(tracked.pageErrors).toEqual([]);
	});
});
