/**
 * Size and speed figures of the web interface (run after "npm run build"):
 *  - compressed JavaScript and CSS that the login page loads, and the whole build;
 *  - time from navigation to the account sidebar drawn with 20 accounts in 5 banks.
 * Prints figures only; the goals are in the README.
 */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { Api, Backend, Browser, openPage, staticDir } from '../tests/browser/harness';

const RUNS = Number(process.env.ZV_BENCH_RUNS ?? 15);
const PIN = '0000-bench';

interface Sizes {
	files: number;
	raw: number;
	gzip: number;
	brotli: number;
}

function sizesOf(paths: string[]): Sizes {
	const total: Sizes = { files: 0, raw: 0, gzip: 0, brotli: 0 };
	for (const path of paths) {
		const data = readFileSync(path);
		total.files += 1;
		total.raw += data.length;
		total.gzip += gzipSync(data, { level: 9 }).length;
		total.brotli += brotliCompressSync(data, {
			params: { [constants.BROTLI_PARAM_QUALITY]: 11 }
		}).length;
	}
	return total;
}

function walk(dir: string): string[] {
	return readdirSync(dir).flatMap((name) => {
		const path = join(dir, name);
		return statSync(path).isDirectory() ? walk(path) : [path];
	});
}

const kb = (bytes: number) => `${(bytes / 1024).toFixed(1)} KB`;
const line = (label: string, s: Sizes) =>
	`${label.padEnd(34)} ${String(s.files).padStart(3)} files  raw ${kb(s.raw).padStart(9)}  ` +
	`gzip ${kb(s.gzip).padStart(8)}  brotli ${kb(s.brotli).padStart(8)}`;

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	const mid = Math.floor(sorted.length / 2);
	return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** 20 accounts in 5 banks, four each, as the service would deliver them. */
function fixtures() {
	const banks = Array.from({ length: 5 }, (_, i) => ({ id: i + 1, name: `Bank ${i + 1}` }));
	const accounts = Array.from({ length: 20 }, (_, i) => ({
		id: i + 1,
		bank_id: (i % 5) + 1,
		label: `Konto ${i + 1}`,
		iban: `DE0012345678000000${String(i + 1).padStart(4, '0')}`,
		balance: ((i * 7919) % 20000) / 10 - 500,
		include_in_total: i % 6 !== 0,
		scope: i % 2 ? 'business' : 'private',
		sort_order: Math.floor(i / 5)
	}));
	return { banks, accounts };
}

async function main() {
	const chartFiles = walk(staticDir).filter(
		(p) => p.endsWith('.js') && /Chart\.js|@kurkle\/color/.test(readFileSync(p, 'utf8'))
	);

	const backend = await Backend.start();
	const browser = await Browser.launch();
	try {
		const context = await browser.newContext();
		const api = Api.of(context, backend);
		await api.setUp(PIN);

		// What the login page loads (with a PIN set up, it stays there).
		const { page } = await openPage(context);
		const loaded = new Set<string>();
		page.on('response', (r) => {
			const path = new URL(r.url()).pathname;
			if (/\.(js|css)$/.test(path)) loaded.add(join(staticDir, path));
		});
		await page.goto(backend.url('/login'), { waitUntil: 'networkidle' });
		await page.getByRole('heading', { name: 'Anmelden' }).waitFor();
		const loginFiles = [...loaded];
		await page.close();

		const all = walk(staticDir);
		console.log('Web build sizes (gzip -9, brotli -q 11)');
		console.log(line('login route, JS + CSS', sizesOf(loginFiles)));
		console.log(line('whole build, JS + CSS', sizesOf(all.filter((p) => /\.(js|css)$/.test(p)))));
		console.log(line('whole build, all files', sizesOf(all)));
		const chartInLogin = loginFiles.filter((p) => chartFiles.includes(p));
		console.log(
			`Chart.js: ${chartFiles.length ? chartFiles.map((p) => relative(staticDir, p)).join(', ') : 'in no file of the build'}; ` +
				`loaded by the login route: ${chartInLogin.length ? 'YES' : 'no'}`
		);

		// Sidebar drawing time, from the navigation into the dashboard area until the frame in
		// which all 20 rows exist: once inside the running app (as after the login), once as a
		// full document load (start check and module loading included).
		await api.login(PIN);
		const data = fixtures();
		const inApp: number[] = [];
		const cold: number[] = [];
		for (let run = 0; run < RUNS; run++) {
			// No catch-all route here: routing every request through this process would dominate
			// the figures.
			const p = await context.newPage();
			await p.addInitScript((fixture) => {
				// The two lists come from a stand-in inside the page, so that the figure is the
				// interface's own time and not the service's or the test driver's.
				const realFetch = window.fetch.bind(window);
				window.fetch = (input, init) => {
					const address =
						typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
					const path = new URL(address, location.href).pathname;
					if (path === '/api/accounts') return Promise.resolve(Response.json(fixture.accounts));
					if (path === '/api/banks') return Promise.resolve(Response.json(fixture.banks));
					return realFetch(input, init);
				};
				const w = window as unknown as { __drawn?: number };
				const observer = new MutationObserver(() => {
					if (w.__drawn !== undefined || document.querySelectorAll('.account').length < 20) return;
					requestAnimationFrame(() => (w.__drawn ??= performance.now()));
				});
				observer.observe(document, { childList: true, subtree: true });
			}, data);
			const drawn = async () =>
				(await (
					await p.waitForFunction(() => (window as unknown as { __drawn?: number }).__drawn)
				).jsonValue()) as number;

			// The login page stays put when a PIN is set up; from there the app's own router
			// moves on, as after a login.
			await p.goto(backend.url('/login'));
			await p.getByRole('heading', { name: 'Anmelden' }).waitFor();
			// Typing the PIN takes longer than the page's preloading of the overview.
			await p.waitForLoadState('networkidle');
			const start = await p.evaluate(() => {
				const link = document.createElement('a');
				link.href = '/dashboard';
				document.body.append(link);
				const t = performance.now();
				link.click();
				return t;
			});
			inApp.push((await drawn()) - start);

			await p.goto(backend.url('/dashboard'));
			cold.push(await drawn());
			await p.close();
		}
		const summary = (times: number[]) =>
			`median ${median(times).toFixed(1)} ms, min ${Math.min(...times).toFixed(1)} ms, ` +
			`max ${Math.max(...times).toFixed(1)} ms`;
		console.log(`Sidebar with 20 accounts in 5 banks, ${RUNS} runs each:`);
		console.log(`  navigation inside the app to sidebar drawn:   ${summary(inApp)}`);
		console.log(`  document load of /dashboard to sidebar drawn: ${summary(cold)}`);
	} finally {
		try {
			await browser.close();
		} finally {
			await backend.stop();
		}
	}
}

main().catch((error: unknown) => {
	console.error(error);
	process.exit(1);
});
