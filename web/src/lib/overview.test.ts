import { describe, expect, it } from 'vitest';
import { cashflowChart, cashflowSummary, costText, openCountClass } from './overview';

describe('cashflowSummary', () => {
	it.each([
		[[], { income: 0, fixed: 0, variable: 0, cashflow: 0 }],
		[
			[{ kind: 'income', total: '1000.10' }],
			{ income: 1000.1, fixed: 0, variable: 0, cashflow: 1000.1 }
		],
		[
			[
				{ kind: 'variable', total: 0.2 },
				{ kind: 'fixed', total: 0.1 },
				{ kind: 'income', total: 0.3 },
				{ kind: 'income', total: 99 }
			],
			{ income: 0.3, fixed: 0.1, variable: 0.2, cashflow: 0 }
		]
	])('%j → %j', (entries, expected) => {
		expect(cashflowSummary(entries)).toEqual(expected);
	});

	it('writes costs with the minus sign U+2212', () => {
		expect(costText('0,00 €')).toBe('\u22120,00 €');
	});
});

describe('cashflowChart', () => {
	it('draws nothing without any of the three kinds', () => {
		expect(cashflowChart([])).toBeNull();
		expect(cashflowChart([{ kind: 'other', total: 5 }])).toBeNull();
	});

	it('orders the slices income, fixed, variable and leaves out absent kinds', () => {
		const chart = cashflowChart([
			{ kind: 'variable', total: '30.5' },
			{ kind: 'income', total: 100 }
		])!;
		expect(chart.data.labels).toEqual(['Einnahmen', 'Variable Kosten']);
		expect(chart.data.datasets[0]).toEqual({
			data: [100, 30.5],
			backgroundColor: ['#4ade80', '#f87171'],
			borderColor: '#1a2028',
			borderWidth: 2
		});
		expect(chart.options).toEqual({
			responsive: true,
			maintainAspectRatio: false,
			cutout: '60%',
			plugins: {
				legend: {
					position: 'right',
					labels: { color: '#cbd5e1', font: { size: 11 }, boxWidth: 12 }
				}
			}
		});
		expect(cashflowChart([{ kind: 'fixed', total: 1 }])!.data.datasets[0].backgroundColor).toEqual([
			'#fb923c'
		]);
	});
});

describe('openCountClass', () => {
	it.each([
		[0, 'positive'],
		[1, ''],
		[20, ''],
		[21, 'negative']
	])('%i → %j', (count, expected) => {
		expect(openCountClass(count)).toBe(expected);
	});
});
