/**
 * The overview's figures: cash flow of the last 90 days per scope as summary and doughnut
 * chart, and the colour of the open count.
 */
import type { ChartConfiguration } from 'chart.js';

export type CashflowKind = 'income' | 'fixed' | 'variable';

export interface CashflowEntry {
	kind: CashflowKind | string;
	/** Euros, zero or more; costs are positive. */
	total: number | string;
}

/** A quick list that runs this short is loaded again. */
export const QUICK_RELOAD_BELOW = 5;
export const QUICK_LIMIT = 8;

const KINDS: readonly { kind: CashflowKind; label: string; color: string }[] = [
	{ kind: 'income', label: 'Einnahmen', color: '#4ade80' },
	{ kind: 'fixed', label: 'Fixkosten', color: '#fb923c' },
	{ kind: 'variable', label: 'Variable Kosten', color: '#f87171' }
];

const cents = (value: unknown) => {
	const n = typeof value === 'number' ? value : Number(value);
	return Number.isFinite(n) ? Math.round(n * 100) : 0;
};

function firstOf(entries: readonly CashflowEntry[], kind: CashflowKind): CashflowEntry | undefined {
	return entries.find((e) => e.kind === kind);
}

export interface CashflowSummary {
	income: number;
	fixed: number;
	variable: number;
	/** income minus both kinds of costs */
	cashflow: number;
}

/** The four figures under a chart; a kind missing from the answer counts as 0. */
export function cashflowSummary(entries: readonly CashflowEntry[]): CashflowSummary {
	const [income, fixed, variable] = KINDS.map(({ kind }) => cents(firstOf(entries, kind)?.total));
	return {
		income: income / 100,
		fixed: fixed / 100,
		variable: variable / 100,
		cashflow: (income - fixed - variable) / 100
	};
}

/** A cost as shown: the minus sign U+2212 before the formatted amount. */
export function costText(formatted: string): string {
	return `\u2212${formatted}`;
}

/** The doughnut of one scope, or null when the answer holds none of the three kinds. */
export function cashflowChart(
	entries: readonly CashflowEntry[]
): ChartConfiguration<'doughnut'> | null {
	const slices = KINDS.flatMap((k) => {
		const entry = firstOf(entries, k.kind);
		return entry ? [{ ...k, value: Number(entry.total) }] : [];
	});
	if (slices.length === 0) return null;
	return {
		type: 'doughnut',
		data: {
			labels: slices.map((s) => s.label),
			datasets: [
				{
					data: slices.map((s) => s.value),
					backgroundColor: slices.map((s) => s.color),
					borderColor: '#1a2028',
					borderWidth: 2
				}
			]
		},
		options: {
			responsive: true,
			maintainAspectRatio: false,
			cutout: '60%',
			plugins: {
				legend: {
					position: 'right',
					labels: { color: '#cbd5e1', font: { size: 11 }, boxWidth: 12 }
				}
			}
		}
	};
}

/** Colour class of the open count: accent when nothing is open, danger above 20. */
export function openCountClass(count: number): '' | 'positive' | 'negative' {
	return count === 0 ? 'positive' : count > 20 ? 'negative' : '';
}
