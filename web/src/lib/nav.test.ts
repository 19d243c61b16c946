import { describe, expect, it } from 'vitest';
import { isActive, isCurrent, navItems } from './nav';

describe('isActive', () => {
	it('marks the overview only on /dashboard itself', () => {
		expect(isActive('/dashboard', '/dashboard')).toBe(true);
		expect(isActive('/dashboard', '/dashboard/')).toBe(true);
		expect(isActive('/dashboard', '/dashboard/banks')).toBe(false);
	});

	it('marks a section on its page and on pages below it', () => {
		expect(isActive('/dashboard/rules', '/dashboard/rules')).toBe(true);
		expect(isActive('/dashboard/rules', '/dashboard/rules/7')).toBe(true);
	});

	it('does not confuse sections that share a prefix', () => {
		expect(isActive('/dashboard/statements', '/dashboard/statistics')).toBe(false);
		expect(isActive('/dashboard/transfer', '/dashboard/transfers')).toBe(false);
	});
});

describe('isCurrent', () => {
	it.each([
		['/dashboard/transactions', '/dashboard/transactions', true],
		['/dashboard/transactions', '/dashboard/transactions/', true],
		['/dashboard/rules', '/dashboard/rules/7', false],
		['/dashboard', '/dashboard/transactions', false]
	])('%s on %s', (href, path, expected) => {
		expect(isCurrent(href, path)).toBe(expected);
	});
});

describe('navItems', () => {
	it('lists every page once', () => {
		const hrefs = navItems.map((item) => item.href);
		expect(new Set(hrefs).size).toBe(hrefs.length);
		expect(hrefs).toHaveLength(10);
	});

	it('lists the entries in their fixed order', () => {
		expect(navItems.map((item) => `${item.icon} ${item.label}`)).toEqual([
			'◉ Übersicht',
			'≡ Buchungen',
			'↗ Überweisung',
			'◆ Kategorien',
			'⚡ Regeln',
			'📅 Finanzplan',
			'▤ Auszüge',
			'◫ Auswertung',
			'◈ Banken',
			'⚙ Einstellungen'
		]);
	});
});
