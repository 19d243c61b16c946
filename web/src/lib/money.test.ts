import { describe, expect, it } from 'vitest';
import { amountClass, formatMoney, sumMoney } from './money';

const NBSP = '\u00a0';

describe('formatMoney', () => {
	it.each([
		[1234.5, `1.234,50${NBSP}€`],
		[-12, `-12,00${NBSP}€`],
		[0, `0,00${NBSP}€`],
		[-0, `0,00${NBSP}€`],
		[-0.004, `0,00${NBSP}€`],
		[1234567.891, `1.234.567,89${NBSP}€`],
		[0.005, `0,01${NBSP}€`],
		['1234.5', `1.234,50${NBSP}€`],
		['-12', `-12,00${NBSP}€`],
		['0', `0,00${NBSP}€`],
		['', `0,00${NBSP}€`],
		[null, `0,00${NBSP}€`],
		['abc', '–'],
		[Number.POSITIVE_INFINITY, '–']
	])('%j → %s', (value, expected) => {
		expect(formatMoney(value)).toBe(expected);
	});
});

describe('amountClass', () => {
	it.each([
		[1234.5, 'positive'],
		['0.01', 'positive'],
		[-12, 'negative'],
		[0, ''],
		[-0.004, ''],
		['x', '']
	])('%j → %j', (value, expected) => {
		expect(amountClass(value)).toBe(expected);
	});
});

describe('sumMoney', () => {
	it.each([
		[[], 0],
		[[0.1, 0.2, -0.3], 0],
		[['100.10', 200.2, '-0.30'], 300],
		[[1234.5, 'abc', -12], 1222.5]
	])('%j → %d', (values, expected) => {
		expect(sumMoney(values)).toBe(expected);
	});
});
