import { describe, expect, it } from 'vitest';
import { clampWidth, dragStartWidth, storedWidth } from './widths';

describe('widths', () => {
	it.each([
		[null, 176],
		['250', 250],
		['', 0],
		['breit', NaN]
	])('stored %j gives %d', (stored, width) => {
		expect(storedWidth(stored, 176)).toBe(width);
	});

	it.each([
		[100, 140],
		[140, 140],
		[333, 333],
		[600, 600],
		[2000, 600]
	])('clamps %d to %d', (width, clamped) => {
		expect(clampWidth(width)).toBe(clamped);
	});

	it.each([
		['300', 176, 300],
		[null, 176, 176],
		['0', 290, 290],
		['breit', 210, 210],
		[null, 0, 200],
		[null, undefined, 200]
	])('a drag with %j stored and %j drawn starts at %d', (stored, drawn, start) => {
		expect(dragStartWidth(stored, drawn)).toBe(start);
	});
});
