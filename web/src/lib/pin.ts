/** Checks of the PIN forms; the first failing one is reported. */

export const MIN_PIN_LENGTH = 4;

export function setupPinError(pin: string, repeated: string): string {
	if (pin.length < MIN_PIN_LENGTH) return 'PIN zu kurz (min. 4)';
	if (pin !== repeated) return 'PINs stimmen nicht überein';
	return '';
}

export function changePinError(current: string, next: string, repeated: string): string {
	if (next.length < MIN_PIN_LENGTH) return 'Neue PIN muss mindestens 4 Zeichen haben';
	if (next !== repeated) return 'Neue PINs stimmen nicht überein';
	if (current === next) return 'Neue PIN ist identisch zur alten';
	return '';
}

/** The confirmation after a PIN change, which re-encrypts the stored bank credentials. */
export function pinChangedMessage(reencryptedBanks: number): string {
	const plural = reencryptedBanks === 1 ? '' : 'e';
	return (
		`PIN geändert. ${reencryptedBanks} Bank-Zugang${plural} umverschlüsselt.\n\n` +
		'Du wirst jetzt abgemeldet — bitte mit der neuen PIN neu anmelden.'
	);
}
