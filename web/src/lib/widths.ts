/** Widths of the main layout's two resizable columns, kept in local storage. */

export const NAV_WIDTH_KEY = 'zv-nav-width';
export const ACCOUNTS_WIDTH_KEY = 'zv-accounts-width';
export const DEFAULT_NAV_WIDTH = 176;
export const DEFAULT_ACCOUNTS_WIDTH = 288;
export const MIN_WIDTH = 140;
export const MAX_WIDTH = 600;

/**
 * The stored width, or `fallback` when none is stored. Stored text is taken as it converts:
 * a width that is no number leaves the column at its natural width.
 */
export function storedWidth(stored: string | null, fallback: number): number {
	return stored === null ? fallback : Number(stored);
}

export function clampWidth(width: number): number {
	return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width));
}

/** Where a drag starts: the stored width, else the column's drawn width, else 200. */
export function dragStartWidth(stored: string | null, drawn: number | undefined): number {
	const width = stored === null ? 0 : Number(stored);
	if (Number.isFinite(width) && width !== 0) return width;
	return drawn || 200;
}
