import { describe, expect, it } from 'vitest';
import { bankGroups, grandTotal, movedOrder } from './accounts';
import type { Account, Bank } from './types';

let nextId = 1;
function account(fields: Partial<Account>): Account {
	return {
		id: nextId++,
		bank_id: 1,
		label: 'Konto',
		iban: null,
		balance: 0,
		include_in_total: true,
		scope: 'private',
		sort_order: 0,
		...fields
	};
}

const banks: Bank[] = [
	{ id: 2, name: 'Sparkasse' },
	{ id: 1, name: 'VR Bank' },
	{ id: 3, name: 'Leer' }
];

describe('totals', () => {
	const vr1 = account({ bank_id: 1, balance: '1000.50', sort_order: 2 });
	const vr2 = account({ bank_id: 1, balance: -200.25, sort_order: 1 });
	const vrOff = account({ bank_id: 1, balance: 5000, include_in_total: false, sort_order: 3 });
	const spOff = account({ bank_id: 2, balance: '-70', include_in_total: false });
	const orphan = account({ bank_id: 99, balance: 12 });
	const orphanOff = account({ bank_id: 99, balance: 1000, include_in_total: false });
	const all = [vr1, vr2, vrOff, spOff, orphan, orphanOff];

	it.each([
		['no accounts', [], 0],
		['counted accounts only', [vr1, vr2], 800.25],
		['excluded accounts left out', [vr1, vr2, vrOff, spOff], 800.25],
		['accounts of unknown banks counted', all, 812.25],
		['only excluded accounts', [vrOff, spOff, orphanOff], 0]
	])('grand total with %s', (_, accounts, expected) => {
		expect(grandTotal(accounts)).toBe(expected);
	});

	it('groups by bank in list order, skips empty banks and unknown banks', () => {
		const groups = bankGroups(all, banks);
		expect(groups.map((g) => [g.bank.name, g.accounts.map((a) => a.id), g.subtotal])).toEqual([
			['Sparkasse', [spOff.id], 0],
			['VR Bank', [vr2.id, vr1.id, vrOff.id], 800.25]
		]);
	});
});

describe('movedOrder', () => {
	const a = account({ bank_id: 5, sort_order: 10 });
	const b = account({ bank_id: 5, sort_order: 20 });
	const c = account({ bank_id: 5, sort_order: 30 });
	const other = account({ bank_id: 6, sort_order: 15 });
	const accounts = [c, other, a, b];

	it.each([
		['first up', a, -1, null],
		['last down', c, 1, null],
		['first down', a, 1, [b.id, a.id, c.id]],
		['middle up', b, -1, [b.id, a.id, c.id]],
		['last up', c, -1, [a.id, c.id, b.id]],
		['only account of its bank', other, 1, null]
	] as const)('%s', (_, moved, step, expected) => {
		expect(movedOrder(accounts, moved, step)).toEqual(expected);
	});
});
