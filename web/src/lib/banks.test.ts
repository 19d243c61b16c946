import { describe, expect, it } from 'vitest';
import {
	autoSyncValue,
	bankDetails,
	movedBankOrder,
	sortedBanks,
	syncStatusLabel,
	type BankAccess
} from './banks';

function bank(id: number, sort_order: number): BankAccess {
	return {
		id,
		name: `Bank ${id}`,
		kind: 'fints',
		blz: null,
		login: null,
		has_sca: false,
		sync_interval_minutes: null,
		sort_order
	};
}

describe('sync status labels', () => {
	it.each([
		['starting', 'Starte…'],
		['connecting', 'Verbinde mit Bank…'],
		['tan_required', 'Freigabe in VR-BankingApp erforderlich'],
		['fetching_accounts', 'Konten werden geladen…'],
		['fetching_transactions', 'Buchungen werden geladen…'],
		['fetching_statements', 'Kontoauszüge werden geladen…'],
		['done', 'Fertig'],
		['error', 'Fehler'],
		['queued', 'queued'],
		['toString', 'toString']
	])('%s → %s', (status, label) => {
		expect(syncStatusLabel(status)).toBe(label);
	});
});

describe('detail line of an access', () => {
	it.each([
		[{ kind: 'fints', blz: '21762550', login: 'anna' }, 'FINTS · BLZ 21762550 · anna'],
		[{ kind: 'paypal', blz: null, login: 'anna@example.de' }, 'PAYPAL · anna@example.de'],
		[{ kind: 'fints', blz: '', login: '' }, 'FINTS']
	])('%o', (fields, line) => {
		expect(bankDetails(fields)).toBe(line);
	});
});

describe('moving an access', () => {
	// Delivered out of order: the list is ordered by sort_order before moving.
	const banks = [bank(3, 2), bank(1, 0), bank(2, 1)];

	it.each([
		[1, 1 as const, [2, 1, 3]],
		[3, -1 as const, [1, 3, 2]],
		[2, -1 as const, [2, 1, 3]],
		[1, -1 as const, null],
		[3, 1 as const, null],
		[99, 1 as const, null]
	])('access %d by %d', (id, step, order) => {
		expect(movedBankOrder(banks, id, step)).toEqual(order);
	});

	it('orders the list by sort_order', () => {
		expect(sortedBanks(banks).map((b) => b.id)).toEqual([1, 2, 3]);
	});
});

describe('Auto-Sync selector value', () => {
	it.each([
		[null, '0'],
		[0, '0'],
		[1440, '1440'],
		[30, '30']
	])('%o → %s', (minutes, value) => {
		expect(autoSyncValue(minutes)).toBe(value);
	});
});
