import { describe, expect, it } from 'vitest';
import { startCheck } from './start-check';
import { RESUME_TOKEN_KEY } from './update.svelte';

interface Service {
	/** Answer of /auth/status, or an Error to reject with. */
	status: unknown;
	loggedIn: boolean;
	acceptsToken: boolean;
}

async function run(path: string, service: Service, token?: string) {
	const requests: string[] = [];
	const navigations: string[] = [];
	const items = new Map<string, string>(token === undefined ? [] : [[RESUME_TOKEN_KEY, token]]);
	await startCheck({
		path,
		api: {
			async get(p) {
				requests.push(`GET ${p}`);
				if (p === '/auth/status') {
					if (service.status instanceof Error) throw service.status;
					return service.status;
				}
				if (p === '/auth/me' && service.loggedIn) return { ok: true };
				throw new Error('Nicht angemeldet');
			},
			async post(p, body) {
				requests.push(`POST ${p} ${JSON.stringify(body)}`);
				if (service.acceptsToken) return { ok: true };
				throw new Error('Token ungültig');
			}
		},
		storage: {
			getItem: (k) => items.get(k) ?? null,
			removeItem: (k) => void items.delete(k)
		},
		navigate: async (p) => void navigations.push(p)
	});
	return { requests, navigations, tokenLeft: items.get(RESUME_TOKEN_KEY) };
}

const fresh: Service = { status: { configured: false }, loggedIn: false, acceptsToken: false };
const loggedOut: Service = { status: { configured: true }, loggedIn: false, acceptsToken: false };
const loggedIn: Service = { ...loggedOut, loggedIn: true };
const resumable: Service = { ...loggedOut, acceptsToken: true };
const down: Service = { ...loggedOut, status: new TypeError('Failed to fetch') };
const STATUS = 'GET /auth/status';
const ME = 'GET /auth/me';
const RESUME = 'POST /auth/restore-resume {"token":"t1"}';

describe('startCheck', () => {
	it.each([
		['fresh, a page', fresh, '/dashboard/banks', undefined, [STATUS], ['/setup']],
		['fresh, /login', fresh, '/login', undefined, [STATUS], ['/setup']],
		['fresh, /setup', fresh, '/setup', undefined, [STATUS], []],
		['logged out, a page', loggedOut, '/dashboard', undefined, [STATUS, ME], ['/login']],
		['logged out, /', loggedOut, '/', undefined, [STATUS, ME], ['/login']],
		['logged out, /login', loggedOut, '/login', undefined, [STATUS], []],
		['logged in, /setup', loggedIn, '/setup', undefined, [STATUS], ['/login']],
		['logged in, /login', loggedIn, '/login', undefined, [STATUS], []],
		['logged in, a page', loggedIn, '/dashboard/rules', 't1', [STATUS, ME], []],
		['token accepted', resumable, '/dashboard', 't1', [STATUS, ME, RESUME], []],
		['token refused', loggedOut, '/dashboard', 't1', [STATUS, ME, RESUME], ['/login']],
		['empty token', resumable, '/dashboard', '', [STATUS, ME], ['/login']],
		['service down', down, '/dashboard', 't1', [STATUS], []],
		[
			'start page instead of JSON',
			{ ...down, status: new SyntaxError('JSON') },
			'/',
			undefined,
			[STATUS],
			[]
		],
		[
			'status without the flag',
			{ ...loggedIn, status: {} },
			'/dashboard',
			undefined,
			[STATUS],
			['/setup']
		]
	])('%s', async (_, service, path, token, requests, navigations) => {
		const result = await run(path, service, token);
		expect(result.requests).toEqual(requests);
		expect(result.navigations).toEqual(navigations);
		// A token is removed exactly when it was sent.
		const sent = result.requests.includes(RESUME);
		expect(result.tokenLeft).toBe(sent ? undefined : token);
	});
});
