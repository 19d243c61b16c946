import type { BrowserContext, Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { UpdateInfo } from '../../src/lib/types';
import {
	Api,
	Backend,
	BridgeDriver,
	BUILD_VERSION,
	Browser,
	installStandInBridge,
	openPage,
	type TrackedPage
} from './harness';

const PIN = '8642';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;
let bridge: BridgeDriver;
const url = (path: string) => backend!.url(path);

beforeAll(async () => {
	backend = await Backend.start();
	browser = await Browser.launch();
	const setup = await browser.newContext();
	await Api.of(setup, backend).setUp(PIN);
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
	bridge = new BridgeDriver(page);
});

afterEach(async () => {
	await context.close();
});

const INFO: UpdateInfo = {
	available: true,
	current: BUILD_VERSION,
	latest: '20260501-0900',
	notes: 'Neue Kategorien\n  eingerückt',
	download_url:
		'https://registry.example/api/packages/zv/generic/zelvar-desktop/latest/zelvar-desktop',
	sha256: 'AB'.repeat(32),
	message: null
};

const dialog = () => page.getByRole('dialog');
/** The visible lines of an element, without empty ones. */
const text = async (l: Locator) =>
	(await l.innerText())
		.split('\n')
		.map((line) => line.trim())
		.filter(Boolean)
		.join('\n');
const token = () => page.evaluate(() => sessionStorage.getItem('zv-resume-token'));

/** Opens the dialog from the version button of the main layout (or the settings page). */
async function openDialog(
	options: Parameters<typeof installStandInBridge>[0] = {},
	path = '/dashboard'
) {
	await page.addInitScript(installStandInBridge, options);
	await page.goto(url(path));
	const button =
		path === '/dashboard'
			? page.getByTitle('Auf Updates prüfen')
			: page.getByRole('button', { name: '↻ Auf Updates prüfen' });
	await page.waitForFunction(() => !document.querySelector('.boot-placeholder'));
	await button.click();
	await dialog().waitFor();
}

/** Clicks into the dark area around the card, which must not close the dialog. */
async function clickOutside() {
	await page.mouse.click(5, 5);
	expect(await dialog().count()).toBe(1);
}

async function offer(info: UpdateInfo = INFO) {
	await openDialog();
	await bridge.resolve('check_for_update', info);
	await dialog().getByRole('heading', { name: 'Update verfügbar' }).waitFor();
}

describe('update dialog', () => {
	it('checks at once and cannot be closed meanwhile', async () => {
		await openDialog();
		expect(await bridge.called('check_for_update')).toEqual({});
		expect(await text(dialog())).toBe(
			'Suche nach Updates…\nVerbindung zum Update-Server wird hergestellt.'
		);
		expect(await dialog().getByRole('button').count()).toBe(0);
		await clickOutside();
		await page.keyboard.press('Escape');
		expect(await dialog().count()).toBe(1);
	});

	it.each([
		['without a message', null, `Du bist aktuell ✓\nInstallierte Version: ${BUILD_VERSION}\nOK`],
		[
			'with a message',
			'Kanal: stabil',
			`Du bist aktuell ✓\nInstallierte Version: ${BUILD_VERSION}\nKanal: stabil\nOK`
		]
	])('tells when the build is current, %s', async (_, message, shown) => {
		await openDialog();
		await bridge.resolve('check_for_update', { ...INFO, available: false, message });
		await dialog().getByRole('heading', { name: 'Du bist aktuell ✓' }).waitFor();
		expect(await text(dialog())).toBe(shown);
		await clickOutside();
		await dialog().getByRole('button', { name: 'OK' }).click();
		expect(await dialog().count()).toBe(0);
	});

	it.each([
		['with notes', INFO.notes, 1],
		['without notes', '', 0],
		['with notes null', null, 0]
	])('offers a newer build %s', async (_, notes, boxes) => {
		await offer({ ...INFO, notes });
		const lines = (await text(dialog())).split('\n');
		expect(lines.slice(0, 3)).toEqual([
			'Update verfügbar',
			`Aktuell: ${BUILD_VERSION}`,
			'Neu: 20260501-0900'
		]);
		const box = dialog().locator('.update-notes');
		expect(await box.count()).toBe(boxes);
		if (boxes) {
			expect(await box.textContent()).toBe(INFO.notes);
			expect(await box.evaluate((e) => getComputedStyle(e).whiteSpace)).toBe('pre-wrap');
		}
		const label = dialog().locator('label');
		expect(((await label.textContent()) ?? '').replace(/\s+/g, ' ').trim()).toBe(
			'Angemeldet bleiben — Master-Key wird kurz (max. 60 s) verschlüsselt auf Platte ' +
				'zwischengespeichert, damit du nach dem Update nicht erneut die PIN eingeben musst.'
		);
		expect(await dialog().getByRole('checkbox').isChecked()).toBe(false);
		await clickOutside();
		await dialog().getByRole('button', { name: 'Später' }).click();
		expect(await dialog().count()).toBe(0);
	});

	it('downloads with progress and installs without a resume token', async () => {
		await offer();
		await dialog().getByRole('button', { name: 'Installieren' }).click();
		await dialog().getByRole('heading', { name: 'Lade Update…' }).waitFor();
		expect(await bridge.called('download_update')).toEqual({
			downloadUrl: INFO.download_url,
			expectedSha256: INFO.sha256
		});
		expect(tracked.apiRequests).not.toContain('POST /api/auth/save-resume');
		expect(await bridge.listeners()).toBe(1);

		const figures = () => text(dialog().locator('p'));
		const fill = dialog().locator('.progress-fill');
		expect(await figures()).toBe('0.0 MB / 0.0 MB (0%)');
		for (const [downloaded, total, shown, width] of [
			[65_536, 0, '0.1 MB / 0.0 MB (0%)', '0%'],
			[5_000_000, 0, '4.8 MB / 0.0 MB (0%)', '0%'],
			[1_572_864, 3_145_728, '1.5 MB / 3.0 MB (50%)', '50%']
		] as const) {
			await bridge.emitProgress(downloaded, total);
			await page.waitForFunction(
				(expected) => document.querySelector('[role=dialog] p')?.textContent?.trim() === expected,
				shown
			);
			expect(await fill.evaluate((e) => e.style.width)).toBe(width);
		}
		expect(await dialog().getByRole('button').count()).toBe(0);
		await clickOutside();

		await bridge.resolve('download_update', '/tmp/zelvar-update/zelvar-desktop.new');
		await dialog().getByRole('heading', { name: 'Tausche Binary, App startet neu…' }).waitFor();
		expect(await text(dialog())).toBe('Tausche Binary, App startet neu…\nEinen Moment.');
		expect(await bridge.listeners()).toBe(0);
		expect(await bridge.called('apply_update')).toEqual({
			updatePath: '/tmp/zelvar-update/zelvar-desktop.new'
		});
		expect(await dialog().getByRole('button').count()).toBe(0);
		await clickOutside();
		expect(await token()).toBeNull();
	});

	it('keeps the login for the restart, and drops the token when the download fails', async () => {
		await offer();
		await dialog().getByText('Angemeldet bleiben').click();
		expect(await dialog().getByRole('checkbox').isChecked()).toBe(true);
		const saved = page.waitForResponse((r) => r.url().endsWith('/api/auth/save-resume'));
		await dialog().getByRole('button', { name: 'Installieren' }).click();
		expect((await saved).status()).toBe(200);
		await bridge.called('download_update');
		const stored = await token();
		expect(stored).toBeTruthy();

		const mismatch = `SHA256-Mismatch: erwartet ${INFO.sha256}, berechnet ${'0'.repeat(64)}`;
		await bridge.reject('download_update', mismatch);
		await dialog().getByRole('heading', { name: 'Fehler' }).waitFor();
		expect(await text(dialog())).toBe(`Fehler\n${mismatch}\nSchließen`);
		expect(await token()).toBeNull();
		expect(await bridge.commands()).not.toContain('apply_update');
		await clickOutside();
		await dialog().getByRole('button', { name: 'Schließen' }).click();
		expect(await dialog().count()).toBe(0);
	});

	it('installs anyway when the service refuses the resume token', async () => {
		await offer();
		await dialog().getByRole('checkbox').check();
		// Logged out meanwhile: the service answers 401.
		await api.post('/auth/logout');
		const saved = page.waitForResponse((r) => r.url().endsWith('/api/auth/save-resume'));
		await dialog().getByRole('button', { name: 'Installieren' }).click();
		expect((await saved).status()).toBe(401);
		await bridge.called('download_update');
		expect(await token()).toBeNull();
		await bridge.resolve('download_update', '/tmp/zelvar-update/zelvar-desktop.new');
		await bridge.reject('apply_update', 'Rename: Invalid cross-device link (os error 18)');
		await dialog().getByRole('heading', { name: 'Fehler' }).waitFor();
		expect(await text(dialog().locator('p'))).toBe(
			'Rename: Invalid cross-device link (os error 18)'
		);
	});

	it.each([
		['a failed check', { withBridge: true }, 'Update-Server: HTTP 204'],
		[
			'a desktop page without the bridge',
			{ withBridge: false },
			'Update-Check nur in der Desktop-App verfügbar.'
		]
	])('shows the error of %s', async (_, options, message) => {
		await openDialog(options);
		if (options.withBridge) await bridge.reject('check_for_update', message);
		await dialog().getByRole('heading', { name: 'Fehler' }).waitFor();
		expect(await text(dialog())).toBe(`Fehler\n${message}\nSchließen`);
		expect(
			await dialog()
				.getByRole('heading')
				.evaluate((e) => getComputedStyle(e).color)
		).toBe('rgb(248, 113, 113)');
	});

	it('shows an error when the bridge cannot report progress', async () => {
		await openDialog({ withListen: false });
		await bridge.resolve('check_for_update', INFO);
		await dialog().getByRole('button', { name: 'Installieren' }).click();
		await dialog().getByRole('heading', { name: 'Fehler' }).waitFor();
		expect(await bridge.commands()).not.toContain('download_update');
	});

	it('opens from the settings page too', async () => {
		await openDialog({}, '/dashboard/settings');
		await bridge.resolve('check_for_update', { ...INFO, available: false });
		await dialog().getByRole('button', { name: 'OK' }).click();
		expect(await dialog().count()).toBe(0);
		expect(page.url()).toBe(url('/dashboard/settings'));
	});
});
