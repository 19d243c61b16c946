import { sumMoney } from './money';
import type { Account, Bank } from './types';

export interface BankGroup {
	bank: Bank;
	/** The bank's accounts in ascending `sort_order`. */
	accounts: Account[];
	/** Sum of the balances of the accounts that count towards the total. */
	subtotal: number;
}

const bySortOrder = (a: Account, b: Account) => a.sort_order - b.sort_order;

function countedSum(accounts: readonly Account[]): number {
	return sumMoney(accounts.filter((a) => a.include_in_total).map((a) => a.balance));
}

/** One group per bank that has accounts, in the order of the bank list. */
export function bankGroups(accounts: readonly Account[], banks: readonly Bank[]): BankGroup[] {
	const groups: BankGroup[] = [];
	for (const bank of banks) {
		const own = accounts.filter((a) => a.bank_id === bank.id).sort(bySortOrder);
		if (own.length > 0) groups.push({ bank, accounts: own, subtotal: countedSum(own) });
	}
	return groups;
}

/** The overall total: every account that counts, also those of banks missing from the list. */
export function grandTotal(accounts: readonly Account[]): number {
	return countedSum(accounts);
}

/**
 * The ids of the account's bank in their new order after moving it by `step` (-1 up, +1
 * down), or null when it is already first or last.
 */
export function movedOrder(
	accounts: readonly Account[],
	account: Account,
	step: -1 | 1
): number[] | null {
	const siblings = accounts.filter((a) => a.bank_id === account.bank_id).sort(bySortOrder);
	const from = siblings.findIndex((a) => a.id === account.id);
	const to = from + step;
	if (from < 0 || to < 0 || to >= siblings.length) return null;
	[siblings[from], siblings[to]] = [siblings[to], siblings[from]];
	return siblings.map((a) => a.id);
}
