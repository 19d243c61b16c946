const euro = new Intl.NumberFormat('de-DE', { style: 'currency', currency: 'EUR' });

/** A balance or amount as a number; the service may send numeric text. */
export function toNumber(value: unknown): number {
	return typeof value === 'number' ? value : Number(value);
}

/** Rounded to whole cents, so that -0.001 and sums like 0.1 + 0.2 - 0.3 count as zero. */
function cents(value: number): number {
	return Math.round(value * 100);
}

/** German euro amount with two decimals, e.g. "1.234,50 €" and "-12,00 €". */
export function formatMoney(value: unknown): string {
	const number = toNumber(value);
	if (!Number.isFinite(number)) return '–';
	// Amounts that round to zero cents are shown without a minus sign.
	return euro.format(cents(number) === 0 ? 0 : number);
}

/** Colour class of an amount: accent above zero, danger below, default text at zero. */
export function amountClass(value: unknown): '' | 'positive' | 'negative' {
	const number = toNumber(value);
	if (!Number.isFinite(number)) return '';
	const rounded = cents(number);
	return rounded > 0 ? 'positive' : rounded < 0 ? 'negative' : '';
}

/** Exact sum of euro amounts, added in whole cents. */
export function sumMoney(values: Iterable<unknown>): number {
	let total = 0;
	for (const value of values) {
		const number = toNumber(value);
		if (Number.isFinite(number)) total += cents(number);
	}
	return total / 100;
}
