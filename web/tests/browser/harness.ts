import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
	chromium,
	type APIRequestContext,
	type Browser as ChromiumBrowser,
	type BrowserContext,
	type Page
} from 'playwright-core';

export const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));
export const backendDir = join(repoRoot, 'backend');
export const staticDir = join(backendDir, 'static');

const PYTHON = '/usr/bin/python3';
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
	'--headless',
	'--no-sandbox',
	'--disable-gpu',
	'--disable-background-networking',
	'--disable-quic',
	'--no-first-run',
	'--disable-component-update',
	'--disable-sync'
];

/** A TCP port on 127.0.0.1 that was free a moment ago. */
export function freePort(): Promise<number> {
	return new Promise((resolvePort, reject) => {
		const server = createServer();
		server.once('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const address = server.address();
			const port = typeof address === 'object' && address ? address.port : 0;
			server.close(() => resolvePort(port));
		});
	});
}

function delay(ms: number): Promise<void> {
	return new Promise((r) => setTimeout(r, ms));
}

export interface BackendOptions {
	/** Serve a simulated bank (with no waiting for approvals), for tests that need bookings. */
	demoBank?: boolean;
	/** Seconds the simulated bank waits for the approval in the banking app (default 0). */
	demoBankDelay?: number;
	/** Serve the data in this directory (prepared beforehand) instead of a fresh, temporary one. */
	dataDir?: string;
}

export class Backend {
	readonly baseUrl: string;
	private readonly dataDir: string;
	private readonly output: string[] = [];
	private readonly killOnExit = () => this.process?.kill('SIGKILL');
	private process?: ChildProcess;

	private constructor(
		readonly port: number,
		private readonly options: BackendOptions
	) {
		this.baseUrl = `http://127.0.0.1:${port}`;
		this.dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), 'zv-browser-data-'));
	}

	static async start(options: BackendOptions = {}): Promise<Backend> {
		if (!existsSync(join(staticDir, 'index.html'))) {
			throw new Error(`no web build in ${staticDir}: run "npm run build" first`);
		}
		const backend = new Backend(await freePort(), options);
		try {
			await backend.launch();
		} catch (error) {
			await backend.stop();
			throw error;
		}
		return backend;
	}

	private async launch(): Promise<void> {
		const env: Record<string, string | undefined> = {
			...process.env,
			ZV_DATA_DIR: this.dataDir,
			PYTHONDONTWRITEBYTECODE: '1'
		};
		if (this.options.demoBank) {
			env.ZV_DEMO_BANK = '1';
			env.ZV_DEMO_BANK_DELAY = String(this.options.demoBankDelay ?? 0);
		}
		delete env.PYTHONPATH;
		delete env.PYTHONHOME;
		const child = spawn(
			PYTHON,
			['-m', 'uvicorn', 'app.main:app', '--host', '127.0.0.1', '--port', String(this.port)],
			{ cwd: backendDir, env, stdio: ['ignore', 'pipe', 'pipe'] }
		);
		this.process = child;
		// A crashed test runner must not leave the service behind.
		process.once('exit', this.killOnExit);
		child.stdout?.on('data', (chunk: Buffer) => this.output.push(chunk.toString()));
		child.stderr?.on('data', (chunk: Buffer) => this.output.push(chunk.toString()));

		const deadline = Date.now() + 20_000;
		while (Date.now() < deadline) {
			if (child.exitCode !== null || child.signalCode !== null) {
				throw new Error(`backend exited early:\n${this.output.join('')}`);
			}
			try {
				const response = await fetch(`${this.baseUrl}/api/health`);
				if (response.ok) return;
			} catch {
				// not listening yet
			}
			await delay(100);
		}
		throw new Error(`backend did not answer /api/health within 20 s:\n${this.output.join('')}`);
	}

	/** Absolute address of a path of this service. */
	url(path: string): string {
		return this.baseUrl + path;
	}

	async stop(): Promise<void> {
		const child = this.process;
		if (child && child.exitCode === null && child.signalCode === null) {
			const exited = new Promise<void>((r) => child.once('exit', () => r()));
			child.kill('SIGTERM');
			const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
			await exited;
			clearTimeout(timer);
		}
		process.removeListener('exit', this.killOnExit);
		// A directory handed in belongs to the caller.
		if (!this.options.dataDir) rmSync(this.dataDir, { recursive: true, force: true });
	}
}

export class Browser {
	private constructor(
		private readonly browser: ChromiumBrowser,
		/** A context for tests that need no isolation from each other. */
		readonly context: BrowserContext
	) {}

	static async launch(): Promise<Browser> {
		const browser = await chromium.launch({
			executablePath: CHROMIUM,
			args: CHROMIUM_ARGS,
			headless: true
		});
		try {
			return new Browser(browser, await Browser.contextOf(browser));
		} catch (error) {
			await browser.close();
			throw error;
		}
	}

	private static contextOf(browser: ChromiumBrowser): Promise<BrowserContext> {
		return browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'de-DE' });
	}

	/** A context of its own: no cookies, no stored widths. */
	newContext(): Promise<BrowserContext> {
		return Browser.contextOf(this.browser);
	}

	async close(): Promise<void> {
		await this.browser.close();
	}
}

/** A page that may talk to 127.0.0.1 only, with its console lines and script errors. */
export interface TrackedPage {
	page: Page;
	consoleLines: string[];
	pageErrors: string[];
	/** "METHOD path" of every request to the service's API, in order. */
	apiRequests: string[];
}

export async function openPage(context: BrowserContext): Promise<TrackedPage> {
	const page = await context.newPage();
	const tracked: TrackedPage = { page, consoleLines: [], pageErrors: [], apiRequests: [] };
	page.on('console', (message) => tracked.consoleLines.push(message.text()));
	page.on('pageerror', (error) => tracked.pageErrors.push(error.message));
	page.on('request', (request) => {
		const url = new URL(request.url());
		if (url.pathname.startsWith('/api/')) {
			tracked.apiRequests.push(`${request.method()} ${url.pathname}${url.search}`);
		}
	});
	await page.route('**/*', (route) => {
		const url = new URL(route.request().url());
		return url.hostname === '127.0.0.1' ? route.continue() : route.abort();
	});
	return tracked;
}

/** Calls of the service's API with the cookies of a browser context. */
export class Api {
	constructor(
		private readonly request: APIRequestContext,
		private readonly backend: Backend
	) {}

	static of(context: BrowserContext, backend: Backend): Api {
		return new Api(context.request, backend);
	}

	async call<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
		const response = await this.request.fetch(this.backend.url(`/api${path}`), {
			method,
			data: body === undefined ? undefined : JSON.stringify(body),
			headers: body === undefined ? undefined : { 'Content-Type': 'application/json' }
		});
		const text = await response.text();
		if (!response.ok()) {
			throw new Error(`${method} ${path}: HTTP ${response.status()} ${text}`);
		}
		return (text ? JSON.parse(text) : undefined) as T;
	}

	get<T = unknown>(path: string): Promise<T> {
		return this.call<T>('GET', path);
	}

	post<T = unknown>(path: string, body?: unknown): Promise<T> {
		return this.call<T>('POST', path, body);
	}

	async setUp(pin: string): Promise<void> {
		await this.post('/auth/setup', { pin });
	}

	async login(pin: string): Promise<void> {
		await this.post('/auth/login', { pin });
	}

	/** Adds a simulated bank access and synchronises it, which brings its accounts. */
	async addDemoBank(name: string, login: string): Promise<number> {
		const bank = await this.post<{ id: number }>('/banks', {
			name,
			kind: 'fints',
			blz: '21762550',
			fints_url: 'https://fints.example/cgi-bin/hbciservlet',
			login,
			password: 'geheim',
			tan_method: 'SecureGo Plus'
		});
		await this.post(`/banks/${bank.id}/sync`);
		const deadline = Date.now() + 30_000;
		while (Date.now() < deadline) {
			const status = await this.get<{ status: string; message: string | null }>(
				`/banks/${bank.id}/sync/status`
			);
			if (status.status === 'done') return bank.id;
			if (status.status === 'error') throw new Error(`sync of ${name}: ${status.message}`);
			await delay(100);
		}
		throw new Error(`sync of ${name} did not finish within 30 s`);
	}
}

export const BUILD_VERSION = '20260428-0652';

/**
 * Script for page.addInitScript: the desktop program's globals with a stand-in command bridge
 * that the test drives through window.__bridge (see BridgeDriver).
 */
export function installStandInBridge(options: { withBridge?: boolean; withListen?: boolean }) {
	const w = window as unknown as Record<string, unknown>;
	w.__ZV_IS_DESKTOP = true;
	if (options.withBridge === false) return;
	const pending: Record<string, { resolve(v: unknown): void; reject(e: unknown): void }> = {};
	const handlers = new Set<(event: unknown) => void>();
	const calls: { command: string; args: unknown }[] = [];
	let nextId = 1;
	w.__bridge = { pending, handlers, calls };
	const bridge: Record<string, unknown> = {
		invoke(command: string, args: unknown = {}) {
			calls.push({ command, args });
			if (command === 'get_current_version') return Promise.resolve('20260428-0652');
			return new Promise((resolve, reject) => {
				pending[command] = { resolve, reject };
			});
		}
	};
	if (options.withListen !== false) {
		bridge.listen = (event: string, handler: (e: unknown) => void) => {
			const id = nextId++;
			const wrapped = (payload: unknown) => handler({ event, id, payload });
			handlers.add(wrapped);
			return Promise.resolve(() => handlers.delete(wrapped));
		};
	}
	w.__ZV_NATIVE__ = bridge;
}

interface BridgeState {
	pending: Record<string, { resolve(v: unknown): void; reject(e: unknown): void }>;
	handlers: Set<(payload: unknown) => void>;
	calls: { command: string; args: unknown }[];
}

/** Answers the stand-in bridge's commands from the test. */
export class BridgeDriver {
	constructor(private readonly page: Page) {}

	/** Waits until the page has called `command` and leaves it pending. */
	async called(command: string): Promise<unknown> {
		await this.page.waitForFunction(
			(c) => c in (window as unknown as { __bridge: BridgeState }).__bridge.pending,
			command
		);
		return this.page.evaluate(
			(c) =>
				(window as unknown as { __bridge: BridgeState }).__bridge.calls.findLast(
					(call) => call.command === c
				)?.args,
			command
		);
	}

	async resolve(command: string, value: unknown): Promise<void> {
		await this.called(command);
		await this.page.evaluate(
			([c, v]) => {
				const bridge = (window as unknown as { __bridge: BridgeState }).__bridge;
				const call = bridge.pending[c as string];
				delete bridge.pending[c as string];
				call.resolve(v);
			},
			[command, value] as const
		);
	}

	async reject(command: string, error: string): Promise<void> {
		await this.called(command);
		await this.page.evaluate(
			([c, e]) => {
				const bridge = (window as unknown as { __bridge: BridgeState }).__bridge;
				const call = bridge.pending[c];
				delete bridge.pending[c];
				call.reject(e);
			},
			[command, error] as const
		);
	}

	async emitProgress(downloaded: number, total: number): Promise<void> {
		await this.page.evaluate(
			(payload) => {
				for (const h of (window as unknown as { __bridge: BridgeState }).__bridge.handlers)
					h(payload);
			},
			{ downloaded, total }
		);
	}

	commands(): Promise<string[]> {
		return this.page.evaluate(() =>
			(window as unknown as { __bridge: BridgeState }).__bridge.calls.map((c) => c.command)
		);
	}

	listeners(): Promise<number> {
		return this.page.evaluate(
			() => (window as unknown as { __bridge: BridgeState }).__bridge.handlers.size
		);
	}
}
