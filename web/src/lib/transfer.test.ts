import { describe, expect, it } from 'vitest';
import {
	accountOption,
	amountDisplay,
	awaitsApproval,
	failureText,
	protocolTime,
	stepForStatus,
	transferStatusLabel
} from './transfer';

describe('amount display', () => {
	it.each([
		['12,5', '12,50 EUR'],
		['12.5', '12,50 EUR'],
		['abc', 'abc'],
		['', ''],
		[' -3', '-3,00 EUR'],
		['+4', '4,00 EUR'],
		// Points grouping thousands before a decimal comma.
		['1.234,5', '1234,50 EUR'],
		['12.000.000,75', '12000000,75 EUR'],
		['7,', '7,00 EUR'],
		['1,005', '1,01 EUR'],
		['0,994', '0,99 EUR'],
		['-0,001', '0,00 EUR'],
		['12,50 Euro', '12,50 EUR'],
		['1,2,3', '1,20 EUR'],
		[',5', ',5']
	])('%j → %j', (typed, shown) => {
		expect(amountDisplay(typed)).toBe(shown);
	});
});

describe('transfer status', () => {
	it.each([
		['initiated', 'Vorbereitung...', 'processing', false],
		['connecting', 'Verbinde mit Bank...', 'processing', false],
		['tan_requested', 'Warte auf TAN-Freigabe', 'processing', true],
		['tan_polling', 'Warte auf TAN-Freigabe', 'processing', true],
		['completed', 'Erfolgreich ausgeführt', 'done', false],
		['failed', 'Fehlgeschlagen', 'error', false],
		['cancelled', 'Abgebrochen', 'error', false],
		['sent_to_bank', 'sent_to_bank', 'processing', false]
	])('%s', (status, label, step, approval) => {
		expect(transferStatusLabel(status)).toBe(label);
		expect(stepForStatus(status)).toBe(step);
		expect(awaitsApproval(status)).toBe(approval);
	});
});

describe('protocol time', () => {
	it.each([
		['2026-12-16T08:23:58.123456+00:00', '08:23:58'],
		['2026-12-16T08:23:58Z', '08:23:58'],
		['2026-12-16 21:05:09', '21:05:09'],
		['kurz', '']
	])('%s → %s', (ts, time) => {
		expect(protocolTime(ts)).toBe(time);
	});
});

describe('source account option', () => {
	it.each([
		[
			{ label: 'Giro', iban: 'DE02120300000000202051', balance: '1234.5' },
			'Giro (DE02120300000000202051) — 1234.50 EUR'
		],
		[{ label: 'PayPal', iban: null, balance: -7 }, 'PayPal () — -7.00 EUR']
	])('%o', (account, text) => {
		expect(accountOption(account)).toBe(text);
	});
});

describe('failure text', () => {
	it.each([
		[{ status: 'failed', message: 'Konto gesperrt' }, ['x'], 'Konto gesperrt'],
		[
			{ status: 'failed', message: null },
			['IBAN ungültig', 'Betrag fehlt'],
			'IBAN ungültig, Betrag fehlt'
		],
		[null, [], 'Unbekannter Fehler']
	])('%o %o', (status, errors, text) => {
		expect(failureText(status, errors)).toBe(text);
	});
});
