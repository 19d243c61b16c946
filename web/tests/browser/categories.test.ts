import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Category } from '../../src/lib/categories';
import { Api, Backend, Browser, openPage, type TrackedPage } from './harness';

const PIN = '2468';

let backend: Backend | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let api: Api;
let tracked: TrackedPage;
let page: Page;

// One page for the whole file: the cases follow one user's session.
beforeAll(async () => {
	backend = await Backend.start();
	browser = await Browser.launch();
	context = await browser.newContext();
	api = Api.of(context, backend);
	await api.setUp(PIN);
	await api.login(PIN);
	tracked = await openPage(context);
	page = tracked.page;
	// A step that hangs fails with its locator rather than as a timed-out test.
	page.setDefaultTimeout(10_000);
	await page.goto(backend.url('/dashboard/categories'));
	await page.getByRole('heading', { name: 'Kategorien', exact: true }).waitFor();
});

afterAll(async () => {
	try {
		await browser?.close();
	} finally {
		await backend?.stop();
	}
});

const headerButton = () => page.locator('.page-header > button');
const form = () => page.locator('form.category-form');
const card = (name: string) => page.locator('.category-card', { hasText: name });
const block = (label: string) =>
	page.locator('.category-block', { has: page.locator('h2', { hasText: label }) });
/** Waits for the service's list to contain (or no longer contain) a category. */
async function stored(name: string, present = true): Promise<Category | undefined> {
	for (let i = 0; i < 50; i++) {
		const found = (await api.get<Category[]>('/categories')).find((c) => c.name === name);
		if (Boolean(found) === present) return found;
		await new Promise((r) => setTimeout(r, 100));
	}
	throw new Error(`category ${name} ${present ? 'not stored' : 'not deleted'}`);
}

describe('categories page', () => {
	it('lists the blocks in order with counts and grouped cards', async () => {
		const all = await api.get<Category[]>('/categories');
		expect(all.length).toBeGreaterThan(0);
		await page
			.locator('.category-card')
			.nth(all.length - 1)
			.waitFor();
		const headings = await page.locator('.category-block > h2').allInnerTexts();
		const expected = [
			['business', '💼 Geschäft'],
			['private', '🏠 Privat'],
			['both', '↔ Beides']
		]
			.map(([scope, label]) => [label, all.filter((c) => c.scope === scope).length] as const)
			.filter(([, count]) => count > 0)
			.map(([label, count]) => `${label} (${count})`);
		expect(headings.map((h) => h.replace(/\s+/g, ' ').trim())).toEqual(expected);
		expect(await page.locator('.category-card').count()).toBe(all.length);
	});

	it('creates a category with scope, direction and colour', async () => {
		expect(await headerButton().innerText()).toBe('+ Neue Kategorie');
		await headerButton().click();
		expect(await headerButton().innerText()).toBe('Abbrechen');
		expect(await form().locator('h2').innerText()).toBe('Neue Kategorie');
		expect(await form().locator('select').nth(1).locator('option').allInnerTexts()).toEqual([
			'Ausgabe',
			'Einnahme',
			'Umbuchung'
		]);
		expect(await form().locator('.color-row .muted').innerText()).toBe('#64748b');
		await page.getByPlaceholder('Name').fill('Segelverein');
		await form().getByLabel('Bereich').selectOption('private');
		await form().getByLabel('Richtung').selectOption('in');
		await form().locator('input[type=color]').fill('#ff8800');
		expect(await form().locator('.color-row .muted').innerText()).toBe('#ff8800');
		await form().getByRole('button', { name: 'Anlegen' }).click();
		await card('Segelverein').waitFor();
		expect(await form().count()).toBe(0);
		expect(await stored('Segelverein')).toMatchObject({
			scope: 'private',
			direction: 'in',
			color: '#ff8800',
			parent_id: null
		});
		const group = block('Privat').locator('.group-caption', { hasText: 'Einnahmen' });
		expect(await group.count()).toBe(1);
		expect(
			await card('Segelverein')
				.locator('.color-swatch')
				.evaluate((e) => getComputedStyle(e).backgroundColor)
		).toBe('rgb(255, 136, 0)');
	});

	it('refuses an empty name in the browser and a duplicate with the service’s message', async () => {
		await headerButton().click();
		await form().getByRole('button', { name: 'Anlegen' }).click();
		expect(
			await page.getByPlaceholder('Name').evaluate((e: HTMLInputElement) => e.validity.valueMissing)
		).toBe(true);
		await page.getByPlaceholder('Name').fill('Segelverein');
		await form().getByLabel('Bereich').selectOption('private');
		await form().getByLabel('Richtung').selectOption('in');
		await form().getByRole('button', { name: 'Anlegen' }).click();
		await form().getByRole('alert').waitFor();
		expect(await form().getByRole('alert').innerText()).toContain('gibt es');
		expect(await page.getByPlaceholder('Name').inputValue()).toBe('Segelverein');
		await headerButton().click();
		expect(await form().count()).toBe(0);
	});

	it('edits a category, and a cancelled edit leaves an empty form', async () => {
		await card('Segelverein').getByRole('button', { name: 'Segelverein bearbeiten' }).click();
		expect(await form().locator('h2').innerText()).toBe('Kategorie bearbeiten');
		expect(await page.getByPlaceholder('Name').inputValue()).toBe('Segelverein');
		expect(await form().getByLabel('Bereich').inputValue()).toBe('private');
		expect(await form().getByLabel('Richtung').inputValue()).toBe('in');
		await page.getByPlaceholder('Name').fill('Geändert');
		await headerButton().click();
		await headerButton().click();
		expect(await form().locator('h2').innerText()).toBe('Neue Kategorie');
		expect(await page.getByPlaceholder('Name').inputValue()).toBe('');
		expect(await form().getByLabel('Bereich').inputValue()).toBe('business');
		await headerButton().click();

		await card('Segelverein').getByRole('button', { name: 'Segelverein bearbeiten' }).click();
		await page.getByPlaceholder('Name').fill('Segelclub');
		await form().getByLabel('Bereich').selectOption('both');
		await form().getByRole('button', { name: 'Speichern' }).click();
		await card('Segelclub').waitFor();
		expect(await card('Segelverein').count()).toBe(0);
		expect(await stored('Segelclub')).toMatchObject({ scope: 'both', parent_id: null });
		expect(await block('Beides').locator('.category-card', { hasText: 'Segelclub' }).count()).toBe(
			1
		);
		expect(tracked.apiRequests.filter((r) => r.startsWith('PUT /api/categories/'))).toHaveLength(1);
	});

	it('deletes a category only after the confirmation', async () => {
		const messages: string[] = [];
		let accept = false;
		page.on('dialog', (dialog) => {
			messages.push(dialog.message());
			void (accept ? dialog.accept() : dialog.dismiss());
		});
		const remove = () =>
			card('Segelclub').getByRole('button', { name: 'Segelclub löschen' }).click();
		await remove();
		expect(messages).toEqual(['Kategorie "Segelclub" löschen?']);
		expect(tracked.apiRequests.some((r) => r.startsWith('DELETE'))).toBe(false);
		accept = true;
		await remove();
		await card('Segelclub').waitFor({ state: 'detached' });
		await stored('Segelclub', false);
		expect(tracked.pageErrors).toEqual([]);
	});
});
