import type { BrowserContext, Page, Request } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '2468';
const ACCENT = 'rgb(74, 222, 128)';
const DANGER = 'rgb(248, 113, 113)';
const FINTS = 'VR Bank Westküste';
const PAYPAL = 'PayPal Anna';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;

beforeAll(async () => {
	// The simulated bank waits a few seconds for the approval, long enough to see and cancel it.
	backend = await Backend.start({ demoBank: true, demoBankDelay: 5 });
	browser = await Browser.launch();
	context = await browser.newContext();
	api = Api.of(context, backend);
	await api.setUp(PIN);
	await api.login(PIN);
	tracked = await openPage(context);
	page = tracked.page;
	await page.goto(backend.url('/dashboard/banks'));
	await page.getByRole('heading', { name: 'Banken' }).waitFor();
});

afterAll(async () => {
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

interface Bank {
	id: number;
	name: string;
	kind: string;
	blz: string | null;
	login: string | null;
	has_sca: boolean;
	sync_interval_minutes: number | null;
}

const field = (label: string) => page.getByLabel(label, { exact: true });
const card = (name: string) => page.getByRole('listitem', { name, exact: true });
const dialog = () => page.getByRole('dialog');
const syncStatus = () => dialog().getByRole('status');
const color = (l: ReturnType<Page['locator']>) => l.evaluate((e) => getComputedStyle(e).color);
const cardNames = () => page.locator('.bank-card .bank-title').allInnerTexts();
const bankByName = async (name: string) =>
	(await api.get<Bank[]>('/banks')).find((b) => b.name === name)!;

/** The request that `action` makes to the API path, once it has been answered. */
async function requestOf(method: string, path: string, action: () => Promise<void>) {
	const sent = page.waitForRequest(
		(r: Request) => r.method() === method && new URL(r.url()).pathname === `/api${path}`
	);
	await action();
	const request = await sent;
	await request.response();
	return request;
}

/** The service's own view of a run, until it has ended. */
async function finishedRun(id: number): Promise<{ status: string; message: string | null }> {
	for (;;) {
		const run = await api.get<{ status: string; message: string | null }>(
			`/banks/${id}/sync/status`
		);
		if (run.status === 'done' || run.status === 'error') return run;
		await new Promise((r) => setTimeout(r, 200));
	}
}

describe('banks page', () => {
	it('starts empty and offers the form with its first values', async () => {
		await page.getByText('Noch keine Bank-Zugänge angelegt.').waitFor();
		const toggle = page.getByRole('button', { name: '+ Neuer Zugang' });
		await toggle.click();
		expect(await page.getByRole('button', { name: 'Abbrechen' }).count()).toBe(1);
		expect(
			await Promise.all(
				[
					'Name',
					'BLZ',
					'FinTS-URL',
					'TAN-Verfahren',
					'Anmeldename / VR-NetKey',
					'Online-PIN (wird AES-GCM-verschlüsselt)'
				].map((l) => field(l).inputValue())
			)
		).toEqual([
			FINTS,
			'21762550',
			'https://fints1.atruvia.de/cgi-bin/hbciservlet',
			'SecureGo Plus',
			'',
			''
		]);
		expect(await page.locator('form select').inputValue()).toBe('fints');
		// Hiding the form keeps what was typed.
		await field('Anmeldename / VR-NetKey').fill('anna');
		await page.getByRole('button', { name: 'Abbrechen' }).click();
		expect(await page.locator('form').count()).toBe(0);
		await toggle.click();
		expect(await field('Anmeldename / VR-NetKey').inputValue()).toBe('anna');
	});

	it('shows a refusal in the form and keeps the values', async () => {
		await field('BLZ').fill('2176');
		await field('Online-PIN (wird AES-GCM-verschlüsselt)').fill('geheim');
		await page.getByRole('button', { name: 'Speichern' }).click();
		const error = page.getByRole('alert');
		expect(await error.innerText()).toBe('Die BLZ muss aus genau 8 Ziffern bestehen.');
		expect(await color(error)).toBe(DANGER);
		expect(await field('BLZ').inputValue()).toBe('2176');
		expect(await field('Online-PIN (wird AES-GCM-verschlüsselt)').inputValue()).toBe('geheim');
	});

	it('adds a FinTS access and empties only the PIN', async () => {
		await field('BLZ').fill('21762550');
		const request = await requestOf('POST', '/banks', () =>
			page.getByRole('button', { name: 'Speichern' }).click()
		);
		expect(request.postDataJSON()).toEqual({
			name: FINTS,
			kind: 'fints',
			blz: '21762550',
			fints_url: 'https://fints1.atruvia.de/cgi-bin/hbciservlet',
			login: 'anna',
			password: 'geheim',
			tan_method: 'SecureGo Plus'
		});
		await card(FINTS).waitFor();
		expect(await page.locator('form').count()).toBe(0);
		expect(await card(FINTS).locator('.bank-details').innerText()).toBe(
			'FINTS · BLZ 21762550 · anna'
		);
		const sca = card(FINTS).getByText('SCA noch nicht bestätigt');
		expect(await sca.count()).toBe(1);
		expect(await card(FINTS).locator('select').inputValue()).toBe('0');
		await page.getByRole('button', { name: '+ Neuer Zugang' }).click();
		expect(await field('Anmeldename / VR-NetKey').inputValue()).toBe('anna');
		expect(await field('Online-PIN (wird AES-GCM-verschlüsselt)').inputValue()).toBe('');
	});

	it('adds a PayPal access with the hidden FinTS fields sent along', async () => {
		await page.locator('form select').selectOption('paypal');
		for (const hidden of ['BLZ', 'FinTS-URL', 'TAN-Verfahren']) {
			expect(await field(hidden).count()).toBe(0);
		}
		await field('Name').fill(PAYPAL);
		await field('Anmeldename / VR-NetKey').fill('anna@example.de');
		await field('Online-PIN (wird AES-GCM-verschlüsselt)').fill('geheim');
		const request = await requestOf('POST', '/banks', () =>
			page.getByRole('button', { name: 'Speichern' }).click()
		);
		expect(request.postDataJSON()).toMatchObject({
			name: PAYPAL,
			kind: 'paypal',
			blz: '21762550',
			fints_url: 'https://fints1.atruvia.de/cgi-bin/hbciservlet',
			tan_method: 'SecureGo Plus'
		});
		await card(PAYPAL).waitFor();
		expect(await card(PAYPAL).locator('.bank-details').innerText()).toBe(
			'PAYPAL · anna@example.de'
		);
		expect(await cardNames()).toEqual([FINTS, PAYPAL]);
	});

	it('synchronises through the approval step to the count of new bookings', async () => {
		const id = (await bankByName(FINTS)).id;
		const before = tracked.apiRequests.length;
		await card(FINTS).getByRole('button', { name: 'Abrufen' }).click();
		expect(await dialog().getByRole('heading').innerText()).toBe('Abruf läuft');
		await dialog().getByText('Freigabe in VR-BankingApp erforderlich').waitFor();
		expect(await dialog().getByText('⏳ Bitte in der VR-BankingApp freigeben').count()).toBe(1);
		expect(
			await dialog()
				.getByText(/Bitte den Zugriff von Zelvar/)
				.count()
		).toBe(1);
		expect(await dialog().getByRole('button').allInnerTexts()).toEqual(['Abbrechen']);
		await dialog().getByText('Fertig', { exact: true }).waitFor({ timeout: 20_000 });
		expect(await color(syncStatus())).toBe(ACCENT);
		const bookings = await api.get<unknown[]>('/transactions?limit=5000');
		expect(bookings.length).toBeGreaterThan(0);
		expect(
			await dialog()
				.getByText(/neue Buchungen gespeichert\.$/)
				.innerText()
		).toBe(`${bookings.length} neue Buchungen gespeichert.`);
		const calls = tracked.apiRequests.slice(before);
		expect(calls[0]).toBe(`POST /api/banks/${id}/sync`);
		expect(new Set(calls.slice(1))).toEqual(new Set([`GET /api/banks/${id}/sync/status`]));
		await requestOf('GET', '/banks', () =>
			dialog().getByRole('button', { name: 'Schließen' }).click()
		);
		expect(await dialog().count()).toBe(0);
		const sca = card(FINTS).getByText('● SCA aktiv');
		await sca.waitFor();
		expect(await color(sca)).toBe(ACCENT);
	});

	it('cancels a running synchronisation, also when the cancel call fails', async () => {
		const id = (await bankByName(PAYPAL)).id;
		const open = async () => {
			await card(PAYPAL).getByRole('button', { name: 'Abrufen' }).click();
			await dialog().getByText('Freigabe in VR-BankingApp erforderlich').waitFor();
		};

		await open();
		const cancel = await requestOf('POST', `/banks/${id}/sync/cancel`, () =>
			dialog().getByRole('button', { name: 'Abbrechen' }).click()
		);
		expect((await cancel.response())?.ok()).toBe(true);
		expect(await dialog().count()).toBe(0);
		expect((await finishedRun(id)).status).toBe('error');

		await page.route(`**/api/banks/${id}/sync/cancel`, (route) =>
			route.fulfill({ status: 500, body: 'kaputt' })
		);
		await open();
		await requestOf('GET', '/banks', () =>
			dialog().getByRole('button', { name: 'Abbrechen' }).click()
		);
		expect(await dialog().count()).toBe(0);
		await page.unroute(`**/api/banks/${id}/sync/cancel`);

		// The run goes on in the service, so a second start is refused.
		const before = tracked.apiRequests.length;
		await card(PAYPAL).getByRole('button', { name: 'Abrufen' }).click();
		await dialog().getByText('Fehler', { exact: true }).waitFor();
		expect(await color(syncStatus())).toBe(DANGER);
		expect(await dialog().locator('.sync-message').innerText()).toBe(
			'Für diesen Bank-Zugang läuft bereits ein Abruf.'
		);
		await dialog().getByRole('button', { name: 'Schließen' }).click();
		expect(tracked.apiRequests.slice(before).some((r) => r.endsWith('/sync/status'))).toBe(false);
		expect((await finishedRun(id)).status).toBe('done');
	});

	it('moves accesses and sets their Auto-Sync interval', async () => {
		const [first, second] = await Promise.all([bankByName(FINTS), bankByName(PAYPAL)]);
		expect(await card(FINTS).getByRole('button', { name: 'Nach oben' }).isDisabled()).toBe(true);
		expect(await card(PAYPAL).getByRole('button', { name: 'Nach unten' }).isDisabled()).toBe(true);
		// An interval outside the options selects none of them.
		await api.call('PATCH', `/banks/${first.id}`, { sync_interval_minutes: 30 });
		const reorder = await requestOf('POST', '/banks/reorder', () =>
			card(FINTS).getByRole('button', { name: 'Nach unten' }).click()
		);
		expect(reorder.postDataJSON()).toEqual([second.id, first.id]);
		await page.waitForFunction(
			(names) =>
				[...document.querySelectorAll('.bank-title')].map((e) => e.textContent).join() === names,
			[PAYPAL, FINTS].join()
		);
		expect(
			await card(FINTS)
				.locator('select')
				.evaluate((s: HTMLSelectElement) => s.selectedIndex)
		).toBe(-1);

		const select = card(PAYPAL).locator('select');
		expect(await select.locator('option').allInnerTexts()).toEqual([
			'aus',
			'stündlich',
			'alle 4 h',
			'alle 12 h',
			'täglich'
		]);
		const patch = await requestOf('PATCH', `/banks/${second.id}`, () =>
			select.selectOption({ label: 'alle 4 h' }).then(() => {})
		);
		expect(patch.postDataJSON()).toEqual({ sync_interval_minutes: 240 });
		expect((await bankByName(PAYPAL)).sync_interval_minutes).toBe(240);
		expect(await select.inputValue()).toBe('240');
	});

	it('deletes an access only after the confirmation', async () => {
		const answer = (accept: boolean) =>
			new Promise<string>((resolve) =>
				page.once('dialog', (d) => {
					resolve(d.message());
					void (accept ? d.accept() : d.dismiss());
				})
			);
		const before = tracked.apiRequests.length;
		const dismissed = answer(false);
		await card(PAYPAL).getByRole('button', { name: 'Löschen' }).click();
		expect(await dismissed).toBe('Bank-Zugang wirklich löschen?');
		expect(tracked.apiRequests.slice(before).some((r) => r.startsWith('DELETE'))).toBe(false);

		for (const name of [PAYPAL, FINTS]) {
			const accepted = answer(true);
			await card(name).getByRole('button', { name: 'Löschen' }).click();
			await accepted;
			await card(name).waitFor({ state: 'detached' });
		}
		await page.getByText('Noch keine Bank-Zugänge angelegt.').waitFor();
		expect(await api.get<Bank[]>('/banks')).toEqual([]);
		expect(tracked.pageErrors).toEqual([]);
	});
});
