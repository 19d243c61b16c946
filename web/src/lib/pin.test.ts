import { describe, expect, it } from 'vitest';
import { changePinError, pinChangedMessage, setupPinError } from './pin';

describe('setupPinError', () => {
	it.each([
		['123', '123', 'PIN zu kurz (min. 4)'],
		['123', '99999', 'PIN zu kurz (min. 4)'],
		['1234', '12345', 'PINs stimmen nicht überein'],
		['abcd', 'ABCD', 'PINs stimmen nicht überein'],
		['abcd', 'abcd', ''],
		['    ', '    ', ''],
		['😀😀', '😀😀', ''],
		['1234', '1234', '']
	])('%j / %j', (pin, repeated, error) => {
		expect(setupPinError(pin, repeated)).toBe(error);
	});
});

describe('changePinError', () => {
	it.each([
		['1111', '123', '999', 'Neue PIN muss mindestens 4 Zeichen haben'],
		['1111', '2222', '2223', 'Neue PINs stimmen nicht überein'],
		['1111', '1111', '1111', 'Neue PIN ist identisch zur alten'],
		['abcd', 'ABCD', 'ABCD', ''],
		['1111', ' 2222', ' 2222', '']
	])('%j → %j / %j', (current, next, repeated, error) => {
		expect(changePinError(current, next, repeated)).toBe(error);
	});
});

describe('pinChangedMessage', () => {
	it.each([
		[1, '1 Bank-Zugang umverschlüsselt.'],
		[0, '0 Bank-Zugange umverschlüsselt.'],
		[3, '3 Bank-Zugange umverschlüsselt.']
	])('%d', (count, middle) => {
		expect(pinChangedMessage(count)).toBe(
			`PIN geändert. ${middle}\n\nDu wirst jetzt abgemeldet — bitte mit der neuen PIN neu anmelden.`
		);
	});
});
