import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { bankGroups, grandTotal } from '../../src/lib/accounts';
import { formatMoney } from '../../src/lib/money';
import type { Account, Bank } from '../../src/lib/types';
import {
	Api,
	Backend,
	BUILD_VERSION,
	Browser,
	installStandInBridge,
	openPage,
	type TrackedPage
} from './harness';

const PIN = '1357';
const ACCENT = 'rgb(74, 222, 128)';
const DANGER = 'rgb(248, 113, 113)';
const MUTED = 'rgb(136, 153, 170)';
const TEXT = 'rgb(241, 245, 249)';
const BORDER = 'rgb(42, 51, 64)';
const NONE = 'rgba(0, 0, 0, 0)';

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
	await setupApi.addDemoBank('Sparkasse Nord', 'bernd');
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

const color = (l: Locator) => l.evaluate((e) => getComputedStyle(e).color);
const background = (l: Locator) => l.evaluate((e) => getComputedStyle(e).backgroundColor);
const text = async (l: Locator) => (await l.innerText()).trim();
/** Text content with runs of white space as one space. */
const flat = async (l: Locator) => ((await l.textContent()) ?? '').replace(/\s+/g, ' ').trim();
const sidebar = () => page.getByRole('complementary', { name: 'Konten' });
const row = (id: number) => page.locator(`.account[data-account-id="${id}"]`);
const mainButton = (id: number) => row(id).locator('.account-main');
const total = () => sidebar().getByTestId('total');
const filterLine = () => sidebar().locator('.sidebar-filter');

async function data() {
	const [accounts, banks] = await Promise.all([
		api.get<Account[]>('/accounts'),
		api.get<Bank[]>('/banks')
	]);
	return { accounts, banks, groups: bankGroups(accounts, banks) };
}

/** Opens the overview and waits until the sidebar shows `count` accounts. */
async function openDashboard(count: number, path = '/dashboard') {
	await page.goto(url(path));
	await page
		.locator('.account')
		.nth(count - 1)
		.waitFor();
}

function waitForAccountPatch() {
	return page.waitForResponse(
		(r) => r.request().method() === 'PATCH' && r.url().includes('/api/accounts/')
	);
}

describe('account sidebar', () => {
	it('draws the banks with their accounts, subtotals and the total', async () => {
		const { accounts, groups } = await data();
		expect(groups).toHaveLength(2);
		await openDashboard(accounts.length);

		const drawn = await sidebar()
			.locator('.bank-group')
			.evaluateAll((sections) =>
				sections.map((s) => ({
					name: s.querySelector('.bank-name')?.textContent?.trim(),
					subtotal: s.querySelector('.bank-subtotal')?.textContent?.trim(),
					accounts: [...s.querySelectorAll('.account')].map((a) => [
						a.querySelector('.account-label')?.textContent,
						a.querySelector('.account-iban')?.textContent,
						a.querySelector('.account-balance')?.textContent?.trim()
					])
				}))
			);
		expect(drawn).toEqual(
			groups.map((g) => ({
				name: g.bank.name,
				subtotal: formatMoney(g.subtotal),
				accounts: g.accounts.map((a) => [a.label, a.iban ?? '', formatMoney(a.balance)])
			}))
		);
		expect(await text(total())).toBe(formatMoney(grandTotal(accounts)));
		expect(await text(total())).toMatch(/^[\d.]+,\d\d\u00a0€$/);
		expect(await color(total())).toBe(ACCENT);
		expect(await text(sidebar().locator('.sidebar-caption'))).toBe('GESAMT');
		expect(await text(sidebar().locator('.sidebar-footer'))).toBe(
			'Hover: umbenennen ✎ / sortieren ▲▼\nStrg-Klick: Mehrfach-Auswahl'
		);
		expect(tracked.pageErrors).toEqual([]);
	});

	it('leaves excluded accounts out of the totals but still shows their balance', async () => {
		const { accounts, groups } = await data();
		await openDashboard(accounts.length);
		const [first, second] = groups;
		const account = first.accounts[0];
		const toggle = row(account.id).getByRole('button', { name: 'In Gesamt einbeziehen' });
		expect(await toggle.getAttribute('title')).toBe('Klick: aus Gesamt ausschließen');

		const patched = waitForAccountPatch();
		await toggle.click();
		expect((await patched).request().postDataJSON()).toEqual({ include_in_total: false });
		const without = accounts.map((a) =>
			a.id === account.id ? { ...a, include_in_total: false } : a
		);
		await page.waitForFunction(
			([id]) =>
				document.querySelector(`.account[data-account-id="${id}"] .account-row.excluded`) !== null,
			[account.id]
		);
		expect(await text(total())).toBe(formatMoney(grandTotal(without)));
		expect(
			await row(account.id)
				.locator('.account-row')
				.evaluate((e) => getComputedStyle(e).opacity)
		).toBe('0.6');
		expect(await text(row(account.id).locator('.account-balance'))).toBe(
			formatMoney(account.balance)
		);
		expect(await toggle.getAttribute('title')).toBe('Klick: in Gesamt einbeziehen');
		// No selection came from the click on the dot.
		expect(await filterLine().count()).toBe(0);

		// A bank whose accounts all stay out shows zero in the default colour.
		for (const a of second.accounts) {
			const done = waitForAccountPatch();
			await row(a.id).getByRole('button', { name: 'In Gesamt einbeziehen' }).click();
			await done;
		}
		const subtotal = sidebar().locator(`[data-bank-id="${second.bank.id}"] .bank-subtotal`);
		await page.waitForFunction(
			(id) =>
				document.querySelector(`[data-bank-id="${id}"] .bank-subtotal`)?.textContent?.trim() ===
				'0,00\u00a0€',
			second.bank.id
		);
		expect(await color(subtotal)).toBe(TEXT);

		for (const a of [account, ...second.accounts]) {
			await api.call('PATCH', `/accounts/${a.id}`, { include_in_total: true });
		}
	});

	it('selects with clicks and Ctrl-clicks and clears with ×', async () => {
		const { accounts, groups } = await data();
		await openDashboard(accounts.length);
		const [a, b] = groups[0].accounts;
		const selected = async () => {
			const ids: number[] = [];
			for (const acc of accounts) {
				if ((await mainButton(acc.id).getAttribute('aria-pressed')) === 'true') ids.push(acc.id);
			}
			return ids;
		};

		await mainButton(a.id).click();
		expect(await selected()).toEqual([a.id]);
		expect(await flat(filterLine())).toBe('1 gefiltert ×');
		expect(await background(row(a.id).locator('.account-row'))).toBe(BORDER);

		await mainButton(a.id).click();
		expect(await selected()).toEqual([]);
		expect(await filterLine().count()).toBe(0);

		await mainButton(a.id).click({ modifiers: ['Control'] });
		await mainButton(b.id).click({ modifiers: ['Control'] });
		expect(await selected()).toEqual([a.id, b.id].sort((x, y) => x - y));
		expect(await flat(filterLine())).toBe('2 gefiltert ×');
		expect(await color(filterLine())).toBe(ACCENT);

		await mainButton(a.id).click({ modifiers: ['Meta'] });
		expect(await selected()).toEqual([b.id]);
		await mainButton(a.id).click({ modifiers: ['Control'] });
		await mainButton(b.id).click();
		expect(await selected()).toEqual([b.id]);

		await mainButton(a.id).click({ modifiers: ['Control'] });
		await filterLine().getByRole('button', { name: 'Auswahl aufheben' }).click();
		expect(await selected()).toEqual([]);
		expect(await filterLine().count()).toBe(0);

		// The selection is the document's: it survives moving between pages.
		await mainButton(b.id).click();
		await page.getByRole('link', { name: 'Regeln' }).click();
		await page.waitForURL(url('/dashboard/rules'));
		expect(await flat(filterLine())).toBe('1 gefiltert ×');
	});

	it('renames with Enter or by leaving the field, and not with Escape', async () => {
		const { accounts, groups } = await data();
		await openDashboard(accounts.length);
		const account = groups[0].accounts[1];
		const label = row(account.id).locator('.account-label');
		const input = row(account.id).getByRole('textbox', { name: 'Kontoname' });
		const patches = () => tracked.apiRequests.filter((r) => r.startsWith('PATCH')).length;

		const rename = async () => {
			await row(account.id).hover();
			await row(account.id).getByRole('button', { name: 'Umbenennen' }).click();
			await input.waitFor();
			expect(await input.evaluate((e) => e === document.activeElement)).toBe(true);
		};

		await rename();
		expect(await input.inputValue()).toBe(account.label);
		await input.fill('Betriebskonto');
		let patched = waitForAccountPatch();
		await input.press('Enter');
		expect((await patched).request().postDataJSON()).toEqual({ label: 'Betriebskonto' });
		await input.waitFor({ state: 'detached' });
		expect(await text(label)).toBe('Betriebskonto');
		expect(patches()).toBe(1);

		await rename();
		await input.fill('Verworfen');
		await input.press('Escape');
		await input.waitFor({ state: 'detached' });
		expect(await text(label)).toBe('Betriebskonto');

		await rename();
		// While renaming, a click on another account does not select it.
		await input.fill('Hauptkonto');
		patched = waitForAccountPatch();
		await page.locator('main h1').click();
		expect((await patched).request().postDataJSON()).toEqual({ label: 'Hauptkonto' });
		await input.waitFor({ state: 'detached' });
		expect(await text(label)).toBe('Hauptkonto');
		expect(patches()).toBe(2);

		const stored = (await api.get<Account[]>('/accounts')).find((a) => a.id === account.id);
		expect(stored?.label).toBe('Hauptkonto');
		await api.call('PATCH', `/accounts/${account.id}`, { label: account.label });
	});

	it('moves accounts within their bank', async () => {
		const { accounts, groups } = await data();
		await openDashboard(accounts.length);
		const ids = groups[0].accounts.map((a) => a.id);
		expect(ids.length).toBeGreaterThanOrEqual(3);
		const first = ids[0];
		const last = ids[ids.length - 1];
		const up = (id: number) => row(id).getByRole('button', { name: 'Hoch' });
		const down = (id: number) => row(id).getByRole('button', { name: 'Runter' });
		const order = () =>
			sidebar()
				.locator(`[data-bank-id="${groups[0].bank.id}"] .account`)
				.evaluateAll((rows) => rows.map((r) => Number(r.getAttribute('data-account-id'))));

		await row(first).hover();
		expect(await up(first).isDisabled()).toBe(true);
		await up(first).click({ force: true });
		await row(last).hover();
		expect(await down(last).isDisabled()).toBe(true);
		await down(last).click({ force: true });
		expect(tracked.apiRequests.filter((r) => r.includes('reorder'))).toEqual([]);

		await row(first).hover();
		const reordered = page.waitForRequest((r) => r.url().endsWith('/api/accounts/reorder'));
		await down(first).click();
		const moved = [ids[1], ids[0], ...ids.slice(2)];
		expect((await reordered).postDataJSON()).toEqual(moved);
		await page.waitForFunction(
			([bank, expected]) =>
				[...document.querySelectorAll(`[data-bank-id="${bank}"] .account`)]
					.map((r) => r.getAttribute('data-account-id'))
					.join() === expected,
			[groups[0].bank.id, moved.join()] as const
		);
		expect(await order()).toEqual(moved);

		await row(first).hover();
		await up(first).click();
		await page.waitForFunction(
			([bank, expected]) =>
				[...document.querySelectorAll(`[data-bank-id="${bank}"] .account`)]
					.map((r) => r.getAttribute('data-account-id'))
					.join() === expected,
			[groups[0].bank.id, ids.join()] as const
		);
		expect((await data()).groups[0].accounts.map((a) => a.id)).toEqual(ids);
	});

	it('switches the scope with the badge', async () => {
		const { accounts, groups } = await data();
		await openDashboard(accounts.length);
		const account = groups[0].accounts[0];
		const badge = row(account.id).locator('.scope-badge');
		const label = (scope: string) => (scope === 'business' ? 'GESCHÄFT' : 'PRIVAT');
		const flipped = account.scope === 'business' ? 'private' : 'business';

		await row(account.id).hover();
		expect(await text(badge)).toBe(label(account.scope));
		expect(await badge.getAttribute('title')).toBe('Klick: Konto-Typ wechseln (Geschäft/Privat)');
		const patched = waitForAccountPatch();
		await badge.click();
		expect((await patched).request().postDataJSON()).toEqual({ scope: flipped });
		await page.waitForFunction(
			([id, expected]) =>
				document
					.querySelector(`.account[data-account-id="${id}"] .scope-badge`)
					?.textContent?.trim() === expected,
			[account.id, label(flipped)] as const
		);
		expect(await background(badge)).toBe(flipped === 'business' ? ACCENT : BORDER);
		await api.call('PATCH', `/accounts/${account.id}`, { scope: account.scope });
	});

	it('collapses and expands a bank', async () => {
		const { accounts, groups } = await data();
		await openDashboard(accounts.length);
		const bankRow = sidebar().locator(`[data-bank-id="${groups[0].bank.id}"] .bank-row`);
		await bankRow.click();
		expect(await text(bankRow.locator('.bank-caret'))).toBe('▸');
		expect(await row(groups[0].accounts[0].id).count()).toBe(0);
		expect(await text(bankRow.locator('.bank-subtotal'))).toBe(formatMoney(groups[0].subtotal));
		await bankRow.click();
		expect(await text(bankRow.locator('.bank-caret'))).toBe('▾');
		expect(await row(groups[0].accounts[0].id).count()).toBe(1);
	});

	it('stays empty with a zero total when the accounts cannot be loaded', async () => {
		await page.route('**/api/accounts', (route) =>
			route.fulfill({ status: 500, contentType: 'text/plain', body: 'kaputt' })
		);
		// A page that loads no accounts of its own, so that the sidebar's is the one failure.
		await page.goto(url('/dashboard/statements'));
		await page.getByText('🔧 Debug (1)').waitFor();
		expect(await text(total())).toBe('0,00\u00a0€');
		expect(await page.locator('.bank-group').count()).toBe(0);
	});
});

describe('main layout', () => {
	it('highlights the current navigation entry', async () => {
		const link = (name: string) => page.getByRole('navigation').getByRole('link', { name });
		await page.goto(url('/dashboard/transactions'));
		await link('Buchungen').waitFor();
		expect(await background(link('Buchungen'))).toBe(BORDER);
		expect(await color(link('Buchungen'))).toBe(ACCENT);
		expect(await background(link('Übersicht'))).toBe(NONE);

		await link('Übersicht').click();
		await page.waitForURL(url('/dashboard'));
		const highlighted = await page
			.locator('.nav-link')
			.evaluateAll((links) =>
				links
					.filter((l) => getComputedStyle(l).backgroundColor !== 'rgba(0, 0, 0, 0)')
					.map((l) => l.textContent?.trim())
			);
		expect(highlighted).toEqual(['◉ Übersicht']);
	});

	it('uses the default widths and limits dragged widths to 140–600 px', async () => {
		const nav = page.getByRole('navigation', { name: 'Hauptnavigation' });
		const accounts = page.locator('.sidebar-column');
		const width = async (l: Locator) => (await l.boundingBox())?.width;
		await page.goto(url('/dashboard'));
		await nav.waitFor();
		expect(await width(nav)).toBe(176);
		expect(await width(accounts)).toBe(288);

		const drag = async (name: string, dx: number) => {
			const box = (await page.getByRole('separator', { name }).boundingBox())!;
			await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
			await page.mouse.down();
			await page.mouse.move(box.x + dx, box.y + box.height / 2, { steps: 4 });
		};
		const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k), key);

		await drag('Breite der Navigation', 2000);
		// Stored while dragging, not only at the end.
		expect(await stored('zv-nav-width')).toBe('600');
		expect(await width(nav)).toBe(600);
		expect(await page.evaluate(() => document.body.style.cursor)).toBe('col-resize');
		await page.mouse.up();
		expect(await page.evaluate(() => document.body.style.cursor)).toBe('');

		await drag('Breite der Navigation', -2000);
		await page.mouse.up();
		expect(await stored('zv-nav-width')).toBe('140');
		expect(await width(nav)).toBe(140);

		await drag('Breite der Kontenliste', 50);
		await page.mouse.up();
		expect(Number(await stored('zv-accounts-width'))).toBeGreaterThan(288);
		expect(await width(accounts)).toBe(Number(await stored('zv-accounts-width')));

		// Widths survive a reload.
		await page.reload();
		await nav.waitFor();
		expect(await width(nav)).toBe(140);
	});

	it('lets a column take its natural width when its stored width is no number', async () => {
		await page.addInitScript(() => localStorage.setItem('zv-nav-width', 'breit'));
		await page.goto(url('/dashboard'));
		const nav = page.getByRole('navigation', { name: 'Hauptnavigation' });
		await nav.waitFor();
		expect(await nav.evaluate((e) => e.style.width)).toBe('');
		expect(await page.locator('.sidebar-column').evaluate((e) => e.style.width)).toBe('288px');
	});

	it.each([
		['in the browser', null, 'dev (Browser)', false],
		['in the desktop program', { withBridge: true }, `${BUILD_VERSION} ↻`, true],
		['in the desktop program without a bridge', { withBridge: false }, 'dev ↻', true]
	])('shows the version %s', async (_, desktop, shown, button) => {
		if (desktop) await page.addInitScript(installStandInBridge, desktop);
		await page.goto(url('/dashboard'));
		const versionRow = page.locator('.version-row');
		await versionRow.waitFor();
		await page.waitForFunction(
			(expected) => document.querySelector('.version-row')?.textContent?.includes(expected),
			shown
		);
		expect(await text(versionRow)).toBe(`Version\t${shown}`.replace('\t', '\n'));
		const update = page.getByTitle('Auf Updates prüfen');
		expect(await update.count()).toBe(button ? 1 : 0);
		if (button) expect(await color(update)).toBe(ACCENT);
	});

	it('synchronises at once and every five minutes, and logs out', async () => {
		await page.clock.install();
		await page.goto(url('/dashboard'));
		await page.locator('.account').first().waitFor();
		const syncs = () => tracked.apiRequests.filter((r) => r === 'POST /api/banks/auto-sync').length;
		expect(syncs()).toBe(1);
		await page.clock.runFor(299_000);
		expect(syncs()).toBe(1);
		const next = page.waitForRequest((r) => r.url().endsWith('/api/banks/auto-sync'));
		await page.clock.runFor(1_000);
		await next;
		expect(syncs()).toBe(2);

		await page.getByRole('button', { name: 'Abmelden' }).click();
		await page.waitForURL(url('/login'));
		await expect(api.get('/auth/me')).rejects.toThrow(/HTTP 401/);
		// The layout is gone, and its timer with it.
		await page.clock.runFor(600_000);
		expect(syncs()).toBe(2);
	});
});

describe('debug log', () => {
	const debugButton = () => page.getByRole('button', { name: /^🔧 Debug/ });
	const entries = () => page.locator('.debug-entries li');
	const fetchIn = (address: string) =>
		page.evaluate(
			(a) =>
				fetch(a).then(
					(r) => r.status,
					(e: unknown) => String(e)
				),
			address
		);

	beforeEach(async () => {
		await page.goto(url('/dashboard'));
		await page.locator('.account').first().waitFor();
	});

	it('records failed service answers, script errors and rejections', async () => {
		expect(await text(debugButton())).toBe('🔧 Debug (0)');
		await debugButton().click();
		expect(await text(page.locator('.debug-panel'))).toContain(
			'Keine Einträge. API-Fehler und JS-Exceptions werden hier angezeigt.'
		);
		await page.getByRole('button', { name: 'Schließen' }).click();

		await page.route('**/bild.png', (r) => r.fulfill({ status: 404, body: 'weg' }));
		expect(await fetchIn('/bild.png')).toBe(404);
		expect(await fetchIn('/api/nicht-da')).toBe(404);
		await page.evaluate(() => {
			setTimeout(() => {
				throw new Error('kaputt');
			});
			void Promise.reject(new Error('verloren'));
		});
		await page.getByText('🔧 Debug (3)').waitFor();
		expect(await color(debugButton())).toBe(DANGER);

		await debugButton().click();
		expect(await text(page.locator('.debug-header'))).toContain('Debug-Log (3 Einträge)');
		const lines = await entries().allInnerTexts();
		expect(lines[0]).toMatch(/^\[\d\d:\d\d:\d\d\] API 404: \/api\/nicht-da → \{"detail":/);
		expect(lines.slice(1).sort()).toEqual([
			expect.stringMatching(/^\[\d\d:\d\d:\d\d\] FEHLER \(Promise\): Error: verloren$/),
			expect.stringMatching(/^\[\d\d:\d\d:\d\d\] FEHLER: Uncaught Error: kaputt \(.*:\d+\)$/)
		]);
		for (const entry of await entries().all()) expect(await color(entry)).toBe(DANGER);
		expect(
			tracked.consoleLines.some((l) => l.startsWith('[ZV-Debug] API 404: /api/nicht-da'))
		).toBe(true);

		await page.getByRole('button', { name: 'Leeren' }).click();
		expect(await text(page.locator('.debug-header'))).toContain('Debug-Log (0 Einträge)');
		expect(await text(debugButton())).toBe('🔧 Debug (0)');
	});

	it('shows a network failure muted and keeps the button calm', async () => {
		await page.route('**/api/offline', (r) => r.abort('connectionrefused'));
		expect(await fetchIn('/api/offline')).toBe('TypeError: Failed to fetch');
		await page.getByText('🔧 Debug (1)').waitFor();
		expect(await color(debugButton())).toBe(MUTED);
		await debugButton().click();
		expect(await entries().allInnerTexts()).toEqual([
			expect.stringMatching(
				/^\[\d\d:\d\d:\d\d\] NETZWERK: \/api\/offline → TypeError: Failed to fetch$/
			)
		]);
		expect(await color(entries().first())).toBe(MUTED);
	});

	it('keeps the newest 100 entries, also across pages', async () => {
		await page.evaluate(async () => {
			for (let i = 0; i <= 100; i++) await fetch(`/api/fehlt-${i}`);
		});
		await page.getByText('🔧 Debug (100)').waitFor();
		await page.getByRole('link', { name: 'Einstellungen' }).click();
		await page.waitForURL(url('/dashboard/settings'));
		await debugButton().click();
		const lines = await entries().allInnerTexts();
		expect(lines).toHaveLength(100);
		expect(lines[0]).toContain('/api/fehlt-1 →');
		expect(lines[99]).toContain('/api/fehlt-100 →');
	});
});
