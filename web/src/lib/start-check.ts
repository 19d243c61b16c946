/** The check the app makes once per document load: PIN set up? logged in? resumable? */
import { RESUME_TOKEN_KEY } from './update.svelte';

export interface StartCheckEnvironment {
	/** The path the document was opened on. */
	path: string;
	api: {
		get(path: string): Promise<unknown>;
		post(path: string, body?: unknown): Promise<unknown>;
	};
	storage: Pick<Storage, 'getItem' | 'removeItem'>;
	navigate(path: string): Promise<void>;
}

/** Restores the login with the token the update dialog left; the token is used at most once. */
export async function resumeLogin(env: StartCheckEnvironment): Promise<boolean> {
	const token = env.storage.getItem(RESUME_TOKEN_KEY);
	if (!token) return false;
	env.storage.removeItem(RESUME_TOKEN_KEY);
	try {
		await env.api.post('/auth/restore-resume', { token });
		return true;
	} catch {
		return false;
	}
}

/**
 * Sends the user to setup or login where needed. A failing status request (service down, or
 * the desktop program's start page answering instead of the service) changes nothing.
 */
export async function startCheck(env: StartCheckEnvironment): Promise<void> {
	const { path } = env;
	let configured: boolean;
	try {
		const status = (await env.api.get('/auth/status')) as { configured?: unknown } | null;
		configured = status?.configured === true;
	} catch {
		return;
	}
	if (!configured) {
		if (path !== '/setup') await env.navigate('/setup');
		return;
	}
	if (path === '/setup') {
		await env.navigate('/login');
		return;
	}
	if (path === '/login') return;
	try {
		await env.api.get('/auth/me');
		return;
	} catch {
		// Not logged in: an update restart may have left a way back in.
	}
	if (!(await resumeLogin(env))) await env.navigate('/login');
}
