import { afterEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from './api';

interface Sent {
	url: string;
	init: RequestInit;
}

/** Answers every request with `response` and records what was sent. */
function stubFetch(response: () => Response | Promise<Response>): Sent[] {
	const sent: Sent[] = [];
	vi.stubGlobal(
		'fetch',
		vi.fn(async (url: string, init: RequestInit) => {
			sent.push({ url, init });
			return response();
		})
	);
	return sent;
}

const json = (body: unknown, status = 200, statusText = '') =>
	new Response(JSON.stringify(body), {
		status,
		statusText,
		headers: { 'Content-Type': 'application/json' }
	});

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('request address', () => {
	it.each([
		['no base URL set', undefined, '/api/auth/status'],
		['an empty base URL', '', '/api/auth/status'],
		['the service base URL', 'http://127.0.0.1:4711', 'http://127.0.0.1:4711/api/auth/status']
	])('with %s', async (_, base, expected) => {
		if (base !== undefined) vi.stubGlobal('window', { __ZV_BACKEND_URL: base });
		const sent = stubFetch(() => json({ configured: true }));
		await expect(api.get('/auth/status')).resolves.toEqual({ configured: true });
		expect(sent[0].url).toBe(expected);
		expect(sent[0].init).toEqual({ method: 'GET', credentials: 'include' });
	});

	it('reads the base URL anew for every request', async () => {
		const sent = stubFetch(() => json({}));
		await api.get('/a');
		vi.stubGlobal('window', { __ZV_BACKEND_URL: 'http://127.0.0.1:9' });
		await api.get('/a?x=1');
		expect(sent.map((s) => s.url)).toEqual(['/api/a', 'http://127.0.0.1:9/api/a?x=1']);
	});
});

describe('request body', () => {
	const JSON_HEADERS = { 'Content-Type': 'application/json' };
	it.each([
		['no body', undefined, undefined, undefined],
		['null', null, undefined, undefined],
		['false', false, undefined, undefined],
		['0', 0, undefined, undefined],
		['the empty text', '', undefined, undefined],
		['an empty list', [], '[]', JSON_HEADERS],
		['an empty object', {}, '{}', JSON_HEADERS],
		['a PIN', { pin: ' 12 ' }, '{"pin":" 12 "}', JSON_HEADERS],
		['true', true, 'true', JSON_HEADERS]
	])('%s', async (_, body, sentBody, headers) => {
		const sent = stubFetch(() => json({ ok: 1 }));
		await api.post('/accounts/reorder', body);
		expect(sent[0].init.method).toBe('POST');
		expect(sent[0].init.body).toBe(sentBody);
		expect(sent[0].init.headers).toEqual(headers);
	});

	it.each([
		['put', 'PUT'],
		['patch', 'PATCH']
	] as const)('%s sends its method and body', async (operation, method) => {
		const sent = stubFetch(() => json({ id: 1 }));
		await api[operation]('/accounts/1', { label: 'x' });
		expect(sent[0].init).toMatchObject({ method, body: '{"label":"x"}' });
	});

	it('delete sends no body', async () => {
		const sent = stubFetch(() => new Response(null, { status: 204 }));
		await expect(api.delete('/rules/3')).resolves.toBeUndefined();
		expect(sent[0].init).toEqual({ method: 'DELETE', credentials: 'include' });
	});
});

describe('answers', () => {
	it.each([
		['401 with a text detail', () => json({ detail: 'PIN falsch' }, 401), 'PIN falsch', 401],
		[
			'500 without JSON, with a status text',
			() => new Response('boom', { status: 500, statusText: 'Internal Server Error' }),
			'Internal Server Error',
			500
		],
		[
			'500 without JSON or status text',
			() => new Response('boom', { status: 500 }),
			'HTTP 500',
			500
		],
		['404 with JSON but no detail', () => json({ error: 'x' }, 404), 'HTTP 404', 404],
		['400 with an empty detail', () => json({ detail: '' }, 400), 'HTTP 400', 400],
		['400 with JSON null', () => json(null, 400), 'HTTP 400', 400],
		[
			'422 with a list of validation errors',
			() =>
				json(
					{
						detail: [
							{ loc: ['body', 'pin'], msg: 'Field required', type: 'missing' },
							{ loc: ['body'], msg: 'Invalid JSON', type: 'json_invalid' }
						]
					},
					422
				),
			'pin: Field required; Invalid JSON',
			422
		],
		['409 with an object detail', () => json({ detail: { code: 7 } }, 409), '{"code":7}', 409]
	])('%s rejects with its message', async (_, response, message, status) => {
		stubFetch(response);
		const error = await api.post('/auth/login', { pin: '1' }).catch((e: unknown) => e);
		expect(error).toBeInstanceOf(ApiError);
		expect((error as ApiError).message).toBe(message);
		expect((error as ApiError).status).toBe(status);
	});

	it('resolves 204 with nothing and does not read the body', async () => {
		const response = new Response(null, { status: 204 });
		const read = vi.spyOn(response, 'json');
		stubFetch(() => response);
		await expect(api.post('/auth/logout')).resolves.toBeUndefined();
		expect(read).not.toHaveBeenCalled();
	});

	it.each([
		['an empty list', '[]', []],
		['a number', '42', 42]
	])('resolves 200 with %s', async (_, body, value) => {
		stubFetch(() => new Response(body, { status: 200 }));
		await expect(api.get('/banks')).resolves.toEqual(value);
	});

	it.each([
		['an empty body', ''],
		['an HTML start page', '<!doctype html><title>Zelvar</title>']
	])('rejects 200 with %s as a parse error', async (_, body) => {
		stubFetch(() => new Response(body, { status: 200 }));
		await expect(api.get('/auth/status')).rejects.toBeInstanceOf(SyntaxError);
	});

	it('passes a network failure on unchanged', async () => {
		const failure = new TypeError('Failed to fetch');
		stubFetch(() => Promise.reject(failure));
		await expect(api.get('/auth/status')).rejects.toBe(failure);
	});
});
