import { describe, expect, it, vi } from 'vitest';
import type { NativeBridge, NativeEvent, UpdateInfo } from './types';
import {
	DESKTOP_ONLY,
	NO_PROGRESS_EVENTS,
	progressPercent,
	RESUME_TOKEN_KEY,
	sizeText,
	UpdateFlow,
	type UpdateEnvironment
} from './update.svelte';

describe('progress figures', () => {
	it.each([
		[0, 0, '0.0 MB', '0.0 MB', 0],
		[5_000_000, 0, '4.8 MB', '0.0 MB', 0],
		[1_572_864, 3_145_728, '1.5 MB', '3.0 MB', 50],
		[12_897_485, 12_897_485, '12.3 MB', '12.3 MB', 100],
		[1, 200, '0.0 MB', '0.0 MB', 1],
		[1, 400, '0.0 MB', '0.0 MB', 0],
		[3_000, 2_000, '0.0 MB', '0.0 MB', 150]
	])('%d of %d', (downloaded, total, downloadedText, totalText, percent) => {
		expect(sizeText(downloaded)).toBe(downloadedText);
		expect(sizeText(total)).toBe(totalText);
		expect(progressPercent({ downloaded, total })).toBe(percent);
	});
});

const INFO: UpdateInfo = {
	available: true,
	current: '20260428-0652',
	latest: '20260501-1200',
	notes: 'Neu',
	download_url: 'https://registry.example/latest/zelvar-desktop',
	sha256: 'ab'.repeat(32),
	message: null
};

class MemoryStorage {
	readonly items = new Map<string, string>();
	setItem(key: string, value: string) {
		this.items.set(key, value);
	}
	removeItem(key: string) {
		this.items.delete(key);
	}
}

const never = new Promise<never>(() => {});

type Commands = Record<string, (args?: Record<string, unknown>) => Promise<unknown>>;

/** A stand-in bridge whose commands answer from `commands`; progress goes to `emit`. */
function setup(
	commands: Commands,
	options: { listen?: boolean; saveResume?: () => Promise<Response> } = {}
) {
	let handler: ((event: NativeEvent) => void) | undefined;
	const unlisten = vi.fn(() => {
		handler = undefined;
	});
	const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
		const run = commands[command];
		if (!run) throw `Command ${command} not found`;
		return run(args);
	});
	const listen = vi.fn(async (_event: string, h: (event: NativeEvent) => void) => {
		handler = h;
		return unlisten;
	});
	const fetch = vi.fn(
		options.saveResume ?? (async () => Response.json({ token: 'tok-1' }, { status: 200 }))
	);
	const storage = new MemoryStorage();
	const env: UpdateEnvironment = {
		bridge: (options.listen === false ? { invoke } : { invoke, listen }) as Partial<NativeBridge>,
		storage,
		fetch: fetch as unknown as typeof globalThis.fetch
	};
	const emit = (payload: unknown) => handler?.({ event: 'update-progress', id: 1, payload });
	return { flow: new UpdateFlow(env), invoke, listen, unlisten, fetch, storage, emit };
}

/** Lets pending promise callbacks run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('check', () => {
	it('outside the desktop program ends in the error phase', async () => {
		const flow = new UpdateFlow({ bridge: {}, storage: new MemoryStorage(), fetch });
		expect(flow.phase).toBe('checking');
		expect(flow.closable).toBe(false);
		await flow.check();
		expect([flow.phase, flow.errorText, flow.closable]).toEqual(['error', DESKTOP_ONLY, true]);
	});

	it.each([
		['a newer build', async () => ({ ...INFO }), 'available', ''],
		['no newer build', async () => ({ ...INFO, available: false }), 'uptodate', ''],
		[
			'a failure',
			() => Promise.reject('Update-Server: HTTP 204'),
			'error',
			'Update-Server: HTTP 204'
		]
	])('with %s', async (_, answer, phase, errorText) => {
		const { flow } = setup({ check_for_update: answer });
		await flow.check();
		expect(flow.phase).toBe(phase);
		expect(flow.errorText).toBe(errorText);
		expect(flow.closable).toBe(true);
	});
});

describe('install', () => {
	async function offered(...args: Parameters<typeof setup>) {
		const parts = setup({ check_for_update: async () => INFO, ...args[0] }, args[1]);
		await parts.flow.check();
		return parts;
	}

	it('downloads with progress, then applies the downloaded file', async () => {
		let finishDownload: (path: string) => void = () => {};
		const { flow, invoke, listen, unlisten, fetch, emit } = await offered({
			download_update: () => new Promise((r) => (finishDownload = r)),
			apply_update: () => never
		});
		const done = vi.fn();
		void flow.install().then(done);
		await settle();
		expect(flow.phase).toBe('downloading');
		expect(flow.closable).toBe(false);
		expect(fetch).not.toHaveBeenCalled();
		expect(listen).toHaveBeenCalledWith('update-progress', expect.any(Function));
		expect(invoke).toHaveBeenLastCalledWith('download_update', {
			downloadUrl: INFO.download_url,
			expectedSha256: INFO.sha256
		});

		emit({ downloaded: 1_572_864, total: 3_145_728 });
		expect(flow.progress).toEqual({ downloaded: 1_572_864, total: 3_145_728 });

		finishDownload('/tmp/zelvar-update/zelvar-desktop.new');
		await settle();
		expect(unlisten).toHaveBeenCalledOnce();
		expect(flow.phase).toBe('applying');
		expect(flow.closable).toBe(false);
		expect(invoke).toHaveBeenLastCalledWith('apply_update', {
			updatePath: '/tmp/zelvar-update/zelvar-desktop.new'
		});
		expect(done).not.toHaveBeenCalled();
	});

	it('does nothing a second time', async () => {
		const { flow, invoke } = await offered({ download_update: () => never });
		void flow.install();
		void flow.install();
		await settle();
		expect(invoke.mock.calls.filter(([c]) => c === 'download_update')).toHaveLength(1);
	});

	it.each([
		['a token', async () => Response.json({ token: 'tok-1' }), 'tok-1'],
		[
			'a refusal',
			async () => Response.json({ detail: 'Nicht angemeldet' }, { status: 401 }),
			undefined
		],
		['no answer', () => Promise.reject(new TypeError('Failed to fetch')), undefined],
		['an unreadable answer', async () => new Response('<html>'), undefined],
		['an answer without token', async () => Response.json({}), undefined]
	])('staying signed in stores the resume token on %s', async (_, saveResume, stored) => {
		const { flow, fetch, storage, invoke } = await offered(
			{ download_update: () => never },
			{ saveResume }
		);
		flow.staySignedIn = true;
		void flow.install();
		await settle();
		expect(fetch).toHaveBeenCalledWith('/api/auth/save-resume', { method: 'POST' });
		expect(storage.items.get(RESUME_TOKEN_KEY)).toBe(stored);
		expect(flow.phase).toBe('downloading');
		expect(invoke).toHaveBeenLastCalledWith('download_update', expect.anything());
	});

	it.each<[string, Commands, string]>([
		[
			'the download',
			{ download_update: () => Promise.reject('SHA256-Mismatch: erwartet ab, berechnet cd') },
			'SHA256-Mismatch: erwartet ab, berechnet cd'
		],
		[
			'the installation',
			{
				download_update: async () => '/tmp/x',
				apply_update: () => Promise.reject('Rename: Invalid cross-device link (os error 18)')
			},
			'Rename: Invalid cross-device link (os error 18)'
		]
	])('a failure of %s shows its text and removes the token', async (_, commands, text) => {
		const { flow, storage, unlisten } = await offered(commands);
		flow.staySignedIn = true;
		await flow.install();
		expect([flow.phase, flow.errorText]).toEqual(['error', text]);
		expect(storage.items.has(RESUME_TOKEN_KEY)).toBe(false);
		expect(unlisten).toHaveBeenCalledOnce();
	});

	it('fails without progress events', async () => {
		const { flow, invoke } = await offered({ download_update: () => never }, { listen: false });
		await flow.install();
		expect([flow.phase, flow.errorText]).toEqual(['error', NO_PROGRESS_EVENTS]);
		expect(invoke).not.toHaveBeenCalledWith('download_update', expect.anything());
	});
});
