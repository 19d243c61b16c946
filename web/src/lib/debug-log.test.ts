import { afterEach, describe, expect, it, vi } from 'vitest';
import { clockTime, entryTone, loggingFetch, MAX_ENTRIES } from './debug-log';
import { DebugLog } from './debug-log.svelte';

afterEach(() => {
	vi.restoreAllMocks();
});

describe('DebugLog', () => {
	it('stamps entries with the local time and echoes them to the console', () => {
		const console = vi.spyOn(globalThis.console, 'log').mockImplementation(() => {});
		const log = new DebugLog();
		log.add('API 404: /api/x → {}', clockTime(new Date(2026, 3, 28, 9, 5, 7)));
		expect(log.entries).toEqual(['[09:05:07] API 404: /api/x → {}']);
		expect(console).toHaveBeenCalledWith('[ZV-Debug] API 404: /api/x → {}');
	});

	it('keeps the newest entries only', () => {
		vi.spyOn(console, 'log').mockImplementation(() => {});
		const log = new DebugLog();
		for (let i = 1; i <= MAX_ENTRIES + 1; i++) log.add(`#${i}`);
		expect(log.entries).toHaveLength(MAX_ENTRIES);
		expect(log.entries[0]).toMatch(/\] #2$/);
		expect(log.entries.at(-1)).toMatch(/\] #101$/);
		log.clear();
		expect(log.entries).toEqual([]);
	});

	it('formats the clock with two digits each', () => {
		expect(clockTime(new Date(2026, 0, 1, 14, 3, 27))).toBe('14:03:27');
	});
});

describe('entryTone', () => {
	it.each([
		['[1] FEHLER: x is not defined (app.js:3)', 'negative'],
		['[1] FEHLER (Promise): Error: HTTP 500', 'negative'],
		['[1] API 404: /api/banks → {}', 'negative'],
		['[1] API 503: /api/banks → ', 'negative'],
		['[1] API 302: /api/banks → ', ''],
		['[1] NETZWERK: /api/banks → TypeError: Failed to fetch', 'muted'],
		['[1] anything else', 'muted']
	])('%s', (entry, tone) => {
		expect(entryTone(entry)).toBe(tone);
	});
});

describe('loggingFetch', () => {
	const long = 'x'.repeat(300);
	it.each([
		[
			'a failed service answer',
			'/api/banks',
			404,
			'{"detail":"weg"}',
			['API 404: /api/banks → {"detail":"weg"}']
		],
		[
			'a long body, cut to 200 characters',
			'http://127.0.0.1:1/api/a',
			500,
			long,
			[`API 500: http://127.0.0.1:1/api/a → ${'x'.repeat(200)}`]
		],
		['a failed answer outside /api/', '/favicon.png', 404, 'nope', []],
		['a successful service answer', '/api/banks', 200, '[]', []]
	])('%s', async (_, address, status, body, expected) => {
		const added: string[] = [];
		const wrapped = loggingFetch(
			async () => new Response(body, { status }),
			(m) => added.push(m)
		);
		const response = await wrapped(address);
		expect(response.status).toBe(status);
		expect(await response.text()).toBe(body);
		expect(added).toEqual(expected);
	});

	it('logs a network failure and passes it on', async () => {
		const failure = new TypeError('Failed to fetch');
		const added: string[] = [];
		const wrapped = loggingFetch(
			() => Promise.reject(failure),
			(m) => added.push(m)
		);
		await expect(wrapped(new URL('http://127.0.0.1:9/api/auth/me'))).rejects.toBe(failure);
		expect(added).toEqual([
			'NETZWERK: http://127.0.0.1:9/api/auth/me → TypeError: Failed to fetch'
		]);
	});
});
