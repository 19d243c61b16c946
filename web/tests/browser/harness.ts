import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type BrowserContext } from 'playwright-core';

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

export class Backend {
	readonly baseUrl: string;
	private readonly dataDir = mkdtempSync(join(tmpdir(), 'zv-browser-data-'));
	private readonly output: string[] = [];
	private readonly killOnExit = () => this.process?.kill('SIGKILL');
	private process?: ChildProcess;

	private constructor(readonly port: number) {
		this.baseUrl = `http://127.0.0.1:${port}`;
	}

	static async start(): Promise<Backend> {
		if (!existsSync(join(staticDir, 'index.html'))) {
			throw new Error(`no web build in ${staticDir}: run "npm run build" first`);
		}
		const backend = new Backend(await freePort());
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
		rmSync(this.dataDir, { recursive: true, force: true });
	}
}

export class Browser {
	private constructor(
		readonly context: BrowserContext,
		private readonly userDataDir: string
	) {}

	static async launch(): Promise<Browser> {
		const userDataDir = mkdtempSync(join(tmpdir(), 'zv-browser-profile-'));
		try {
			const context = await chromium.launchPersistentContext(userDataDir, {
				executablePath: CHROMIUM,
				args: CHROMIUM_ARGS,
				headless: true,
				viewport: { width: 1280, height: 800 },
				locale: 'de-DE'
			});
			return new Browser(context, userDataDir);
		} catch (error) {
			rmSync(userDataDir, { recursive: true, force: true });
			throw error;
		}
	}

	async close(): Promise<void> {
		try {
			await this.context.close();
		} finally {
			rmSync(this.userDataDir, { recursive: true, force: true });
		}
	}
}
